// The program's dialogs as a user meets them: each message dialog kind's caption, icon, buttons
// (in the class library's order) and results, Esc and Enter; the message box styles; the folder
// dialog over a throw-away Wine root (drives, lists, accepting existing and missing folders, the
// question and the error); the file-open dialog's filters and the names it returns.
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>

#include "platform/CodePage.h"
#include "qt/support/ModalAnswer.h"
#include "support/WineRoot.h"
#include "ui/qt/QtDialogs.h"
#include "ui/qt/QtFolderDialog.h"
#include "ui/qt/QtText.h"

namespace corvina::qt {
namespace {

using test::AnswerNextModal;

// Converts a UTF-8 literal into the program's ANSI code page, the form in which ShowMessageDlg and
// the folder dialog take their texts. The Cyrillic test strings therefore reach them exactly as
// the program itself would pass them.
std::string Ansi(const char* utf8) { return Utf8ToAnsi(utf8); }
// Builds the Qt string that the recorded captions, texts and button labels are compared with.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// One row of the message-dialog table: the kind and buttons passed in, then what the recorded
// dialog must show and which result ShowMessageDlg must return once the button labelled `click` is
// pressed.
struct DialogCase {
  const char* name;
  MsgDlgType type;
  std::vector<MsgDlgBtn> buttons;
  const char* caption;  // nullptr: the application's title
  // Whether the dialog shows an icon. In the table, only the custom kind expects none.
  bool icon;
  std::vector<const char*> shown;  // button texts in the order shown
  // Visible text of the button that AnswerNextModal presses to close the dialog.
  const char* click;
  // The mr constant that ShowMessageDlg must return for that click.
  int32_t result;
};
// gtest prints a parameter through PrintTo. Printing only the name keeps failure messages readable
// instead of dumping the struct's raw bytes.
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }


class MessageDlgKinds : public ::testing::TestWithParam<DialogCase> {};

// AnswerNextModal is armed before the dialog opens, because ShowMessageDlg blocks until its modal
// window is answered. The returned record is filled in while that window is up.
TEST_P(MessageDlgKinds, CaptionIconButtonsAndResult) {
  const DialogCase& c = GetParam();
  auto record = AnswerNextModal(Q(c.click));
  // The CR LF inside the text must reach the label as a single newline, as the text check below
  // expects.
  const int32_t result = ShowMessageDlg(nullptr, Ansi("Первая строка\r\nвторая строка"), c.type, c.buttons);
  // ASSERT so that the remaining checks never read an empty record when no modal window appeared.
  ASSERT_TRUE(record->seen);
  EXPECT_TRUE(record->answered);
  // A custom dialog has the application's title as its caption.
  EXPECT_EQ(record->caption, c.caption != nullptr ? Q(c.caption) : QGuiApplication::applicationDisplayName());
  EXPECT_EQ(record->has_icon, c.icon);
  EXPECT_EQ(record->text, Q("Первая строка\nвторая строка"));
  // The expected buttons are listed in shown order, which can differ from the order in which they
  // were passed.
  QStringList expected;
  for (const char* text : c.shown) expected << Q(text);
  EXPECT_EQ(record->buttons, expected);
  EXPECT_EQ(result, c.result);
}

using B = MsgDlgBtn;
// Each instance is named after its name field. ConfirmationInLibraryOrder passes No, Yes but
// expects Yes, No. EveryButton passes all eight buttons in reverse and expects Yes, No, OK,
// Cancel, Abort, Retry, Ignore, All. So the shown order is fixed by the dialog, not by the caller.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MessageDlgKinds,
    ::testing::Values(
        DialogCase{"RetryQuestion", MsgDlgType::mtWarning, {B::mbRetry, B::mbIgnore}, "Предупреждение", true,
                   {"Повтор", "Далее"}, "Далее", mrIgnore},
        DialogCase{"Error", MsgDlgType::mtError, {B::mbOK}, "Ошибка", true, {"OK"}, "OK", mrOk},
        DialogCase{"Information", MsgDlgType::mtInformation, {B::mbOK}, "Информация", true, {"OK"}, "OK", mrOk},
        DialogCase{"ConfirmationInLibraryOrder", MsgDlgType::mtConfirmation, {B::mbNo, B::mbYes}, "Подтверждение",
                   true, {"Да", "Нет"}, "Нет", mrNo},
        DialogCase{"DiskPrompt", MsgDlgType::mtConfirmation, {B::mbCancel, B::mbOK}, "Подтверждение", true,
                   {"OK", "Отмена"}, "Отмена", mrCancel},
        DialogCase{"EveryButton", MsgDlgType::mtCustom,
                   {B::mbAll, B::mbIgnore, B::mbRetry, B::mbAbort, B::mbCancel, B::mbOK, B::mbNo, B::mbYes}, nullptr, false,
                   {"Да", "Нет", "OK", "Отмена", "Прервать", "Повтор", "Далее", "Все"}, "Прервать", mrAbort},
        DialogCase{"RetryClicked", MsgDlgType::mtWarning, {B::mbRetry, B::mbIgnore}, "Предупреждение", true,
                   {"Повтор", "Далее"}, "Повтор", mrRetry},
        DialogCase{"YesClicked", MsgDlgType::mtConfirmation, {B::mbYes, B::mbNo}, "Подтверждение", true,
                   {"Да", "Нет"}, "Да", mrYes}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

// A key on the dialog: Esc answers the cancelling button, Enter the default one. Where there is
// no cancelling button Esc does nothing and the dialog waits for a click.
struct KeyCase {
  const char* name;
  std::vector<MsgDlgBtn> buttons;
  // The key sent to the dialog's focused widget.
  Qt::Key key;
  int32_t result;  // mrNone: the key must leave the dialog open
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }


class MessageDlgKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MessageDlgKeys, KeyAnswers) {
  const KeyCase& c = GetParam();
  bool open_after_key = false;
  // The button text is empty, so the callback's key press alone decides how the dialog ends.
  auto record = AnswerNextModal(QString(), [&](QWidget* dialog) {
    // The key goes to the focus widget when there is one, since that is where a real key press
    // lands. Otherwise it goes to the dialog itself.
    QTest::keyClick(dialog->focusWidget() != nullptr ? dialog->focusWidget() : dialog, c.key);
    open_after_key = dialog->isVisible();
    // If the key left the dialog up, done(mrNone) ends the modal loop so the test cannot hang.
    // ShowMessageDlg then returns mrNone, which is exactly the result the stays-open case expects.
    if (open_after_key) qobject_cast<QDialog*>(dialog)->done(mrNone);
  });
  const int32_t result = ShowMessageDlg(nullptr, Ansi("Вопрос"), MsgDlgType::mtConfirmation, c.buttons);
  ASSERT_TRUE(record->seen);
  // The dialog must have stayed open in exactly those cases whose expected result is mrNone.
  EXPECT_EQ(open_after_key, c.result == mrNone);
  EXPECT_EQ(result, c.result);
}

// Esc answers No, Cancel or the lone OK, but leaves Retry/Ignore open because neither is a
// cancelling button. In each Enter case the result is the first shown button.
INSTANTIATE_TEST_SUITE_P(Keys, MessageDlgKeys,
                         ::testing::Values(KeyCase{"EscYesNo", {B::mbYes, B::mbNo}, Qt::Key_Escape, mrNo},
                                           KeyCase{"EscOkCancel", {B::mbOK, B::mbCancel}, Qt::Key_Escape, mrCancel},
                                           KeyCase{"EscYesNoCancel", {B::mbYes, B::mbNo, B::mbCancel}, Qt::Key_Escape,
                                                   mrCancel},
                                           KeyCase{"EscOk", {B::mbOK}, Qt::Key_Escape, mrOk},
                                           KeyCase{"EscRetryIgnoreStaysOpen", {B::mbRetry, B::mbIgnore},
                                                   Qt::Key_Escape, mrNone},
                                           KeyCase{"EnterYesNo", {B::mbYes, B::mbNo}, Qt::Key_Return, mrYes},
                                           KeyCase{"EnterOkCancel", {B::mbOK, B::mbCancel}, Qt::Key_Return, mrOk},
                                           KeyCase{"EnterRetryIgnore", {B::mbRetry, B::mbIgnore}, Qt::Key_Return,
                                                   mrRetry}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// A long text wraps within the dialog and every line fits: the label is as tall as its wrapped
// text needs, and the dialog holds the label.
TEST(MessageDlgLayout, LongTextWrapsWithoutClipping) {
  std::string text;
  // Forty repetitions of one sentence give a paragraph much wider than any screen, so the label
  // has to wrap. A last short line follows after a CR LF.
  for (int i = 0; i < 40; ++i) text += Ansi("Файл не удалось заменить, потому что он занят. ");
  text += "\r\n" + Ansi("Последняя строка");
  bool checked = false;
  auto answer = AnswerNextModal(Q("OK"), [&](QWidget* dialog) {
    // The label is found by its object name. A failed ASSERT here only returns from the lambda, so
    // `checked` stays false and the final expectation reports it too.
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("Message"));
    ASSERT_NE(label, nullptr);
    // Taller than three text lines, which proves the long text really wrapped instead of widening
    // the dialog.
    EXPECT_GT(label->height(), 3 * label->fontMetrics().height());
    // At least as tall as the label needs at its own width, so no wrapped line is clipped.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_LE(label->width(), dialog->screen()->availableGeometry().width());
    EXPECT_TRUE(dialog->rect().contains(label->geometry()));
    checked = true;
  });
  ShowMessageDlg(nullptr, text, MsgDlgType::mtWarning, {B::mbOK});
  // Confirms the callback ran, that is, the dialog was actually shown.
  EXPECT_TRUE(checked);
}

struct BoxCase {
  const char* name;
  // MB_ style bits: a button set, optionally ORed with an icon flag.
  uint32_t style;
  // Button texts in shown order, in English, unlike the message dialogs above.
  std::vector<const char*> shown;
  const char* click;  // "" for Esc
  int32_t result;     // 0: Esc leaves it open
  // True in exactly the rows whose style carries an MB_ICON flag.
  bool icon;
};
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }


class MessageBoxStyles : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxStyles, ButtonsIconAndResult) {
  const BoxCase& c = GetParam();
  bool open_after_esc = false;
  auto record = AnswerNextModal(Q(c.click), [&](QWidget* dialog) {
    // With a click text, the helper presses that button and the callback does nothing. With the
    // empty text, the callback presses Esc instead.
    if (*c.click != '\0') return;
    QTest::keyClick(dialog, Qt::Key_Escape);
    open_after_esc = dialog->isVisible();
    // done(0) closes a box that Esc left open, so ShowMessageBox returns 0 in that case.
    if (open_after_esc) qobject_cast<QDialog*>(dialog)->done(0);
  });
  const int32_t result = ShowMessageBox(nullptr, "Replace existing file a.txt?", "File Exists Alert", c.style);
  ASSERT_TRUE(record->seen);
  EXPECT_EQ(record->caption, QStringLiteral("File Exists Alert"));
  EXPECT_EQ(record->text, QStringLiteral("Replace existing file a.txt?"));
  QStringList expected;
  for (const char* text : c.shown) expected << Q(text);
  EXPECT_EQ(record->buttons, expected);
  EXPECT_EQ(record->has_icon, c.icon);
  // Only the Esc rows expecting 0, that is plain Yes/No, may leave the box open.
  EXPECT_EQ(open_after_esc, *c.click == '\0' && c.result == 0);
  EXPECT_EQ(result, c.result);
}

// Esc on an OK-only box answers IDOK, and on OK/Cancel or Yes/No/Cancel it answers IDCANCEL.
// Yes/No has no cancel, so Esc does nothing there.
INSTANTIATE_TEST_SUITE_P(
    Styles, MessageBoxStyles,
    ::testing::Values(BoxCase{"Ok", MB_OK, {"OK"}, "OK", IDOK, false},
                      BoxCase{"OkEsc", MB_OK | MB_ICONERROR, {"OK"}, "", IDOK, true},
                      BoxCase{"OkCancel", MB_OKCANCEL | MB_ICONWARNING, {"OK", "Cancel"}, "Cancel", IDCANCEL, true},
                      BoxCase{"OkCancelEsc", MB_OKCANCEL, {"OK", "Cancel"}, "", IDCANCEL, false},
                      BoxCase{"YesNoYes", MB_YESNO | MB_ICONQUESTION, {"Yes", "No"}, "Yes", IDYES, true},
                      BoxCase{"YesNoNo", MB_YESNO, {"Yes", "No"}, "No", IDNO, false},
                      BoxCase{"YesNoEscStaysOpen", MB_YESNO, {"Yes", "No"}, "", 0, false},
                      BoxCase{"YesNoCancel", MB_YESNOCANCEL | MB_ICONINFORMATION, {"Yes", "No", "Cancel"}, "No", IDNO,
                              true},
                      BoxCase{"YesNoCancelEsc", MB_YESNOCANCEL, {"Yes", "No", "Cancel"}, "", IDCANCEL, false}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

// ---- the folder dialog ----

struct ResolveCase {
  // The folder the dialog is in. It may be empty.
  const char* current;
  const char* typed;
  // The absolute folder expected, or empty when the typed name must be rejected.
  const char* expected;
};

TEST(ResolveFolderName, TypedNamesBecomeAbsoluteFolders) {
  // Spaces and a trailing backslash are trimmed, and . and .. collapse. Climbing above the root
  // stops at C:\. A leading backslash starts at the current drive's root, and doubled separators
  // merge. Slashes and a lowercase drive letter are accepted and the letter is uppercased. A bare
  // drive gives its root. A drive-relative name on the current drive resolves against the current
  // folder. |, ?, a colon inside a component and a UNC name are rejected, as is a relative name
  // with no current folder.
  const ResolveCase cases[] = {
      {"C:\\Tally", "", "C:\\Tally"},
      {"C:\\Tally", "Sub", "C:\\Tally\\Sub"},
      {"C:\\Tally", "  Sub\\  ", "C:\\Tally\\Sub"},
      {"C:\\Tally", "..\\Other\\.\\X\\", "C:\\Other\\X"},
      {"C:\\Tally", "..\\..\\..", "C:\\"},
      {"C:\\Tally", "\\Root\\\\Two", "C:\\Root\\Two"},
      {"C:\\Tally", "d:/Data/New", "D:\\Data\\New"},
      {"C:\\Tally", "D:", "D:\\"},
      {"C:\\Tally", "C:Sub", "C:\\Tally\\Sub"},
      {"C:\\", "Sub", "C:\\Sub"},
      {"C:\\Tally", "a|b", ""},
      {"C:\\Tally", "C:\\a\\b:c", ""},
      {"C:\\Tally", "what?", ""},
      {"C:\\Tally", "\\\\server\\share", ""},
      {"", "relative", ""},
  };
  // The streamed pair identifies the failing row.
  for (const ResolveCase& c : cases)
    EXPECT_EQ(ResolveFolderName(c.current, c.typed), c.expected) << c.current << " + " << c.typed;
}

// Each test gets a throw-away Wine root with folders on C: and a temporary host folder mapped as
// D:, which carries a volume label.
class FolderDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string c = root_.DriveC();
    // A hidden folder is created alongside the two visible ones. The tree expectations below show
    // that it is left out.
    for (const char* folder : {"/Tallyframe", "/Tallyframe/Sub", "/Tallyframe/Other", "/Tallyframe/.hidden"})
      ASSERT_EQ(mkdir((c + folder).c_str(), 0777), 0);
    // Two files for the disabled file list, written in reverse of the sorted order in which the
    // list must show them.
    testing::WriteHostFile(c + "/Tallyframe/readme.txt", "x");
    testing::WriteHostFile(c + "/Tallyframe/file.txt", "x");
    data_ = testing::MakeTempFolder();
    // The label file's content appears in the drive list as "d: [ARCHIVE]".
    testing::WriteHostFile(data_ + "/.windows-label", "ARCHIVE\n");
    mkdir((data_ + "/Setup").c_str(), 0777);
    root_.MapDrive('d', data_);
  }
  // data_ is a separate temporary folder, so it is removed here.
  void TearDown() override { testing::RemoveTree(data_); }

  // QTreeWidgetItemIterator walks the items depth first. The result reads as the path from the
  // drive root down to the open folder, followed by that folder's children.
  static QStringList TreeTexts(QTreeWidget* tree) {
    QStringList texts;
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) texts << (*it)->text(0);
    return texts;
  }
  static QStringList ListTexts(QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
  }

  testing::WineRoot root_;
  std::string data_;
};

TEST_F(FolderDialogTest, ShowsTextsDrivesAndTheStartFolder) {
  FolderDialog dialog(nullptr, "C:\\Tallyframe");
  EXPECT_EQ(dialog.windowTitle(), Q("Выбор каталога"));
  QStringList labels;
  for (QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
  for (const char* text : {"Имя каталога:", "Каталоги:", "Файлы: (*.*)", "Диски:"})
    EXPECT_TRUE(labels.contains(Q(text))) << text;
  QStringList buttons;
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) buttons << button->text();
  // The push buttons are compared in the order findChildren returns them.
  EXPECT_EQ(buttons, (QStringList{Q("OK"), Q("Отмена"), Q("Сеть...")}));

  auto* drives = dialog.findChild<QComboBox*>(QStringLiteral("DriveList"));
  ASSERT_NE(drives, nullptr);
  QStringList drive_texts;
  for (int i = 0; i < drives->count(); ++i) drive_texts << drives->itemText(i);
  EXPECT_TRUE(drive_texts.contains(QStringLiteral("c:")));
  EXPECT_TRUE(drive_texts.contains(QStringLiteral("d: [ARCHIVE]")));
  // The current drive follows the start folder's drive.
  EXPECT_EQ(drives->currentText(), QStringLiteral("c:"));

  EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("DirEdit"))->text(), QStringLiteral("C:\\Tallyframe"));
  // The open folder's subfolders come sorted, Other before Sub, and the hidden folder is missing.
  EXPECT_EQ(TreeTexts(dialog.findChild<QTreeWidget*>(QStringLiteral("DirList"))),
            (QStringList{"c:\\", "Tallyframe", "Other", "Sub"}));
  auto* files = dialog.findChild<QListWidget*>(QStringLiteral("FileList"));
  EXPECT_EQ(ListTexts(files), (QStringList{"file.txt", "readme.txt"}));
  // Files are listed but disabled, since the dialog chooses folders only.
  EXPECT_FALSE(files->isEnabled());
}

TEST_F(FolderDialogTest, OpeningFoldersAndDrivesRefillsTheLists) {
  FolderDialog dialog(nullptr, "C:\\Tallyframe");
  auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("DirList"));
  QTreeWidgetItem* sub = tree->findItems(QStringLiteral("Sub"), Qt::MatchExactly | Qt::MatchRecursive).value(0);
  ASSERT_NE(sub, nullptr);
  // Selecting an item only fills the name field. The tree keeps its contents until the folder is
  // opened.
  tree->setCurrentItem(sub);
  EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("DirEdit"))->text(), QStringLiteral("C:\\Tallyframe\\Sub"));
  tree->setFocus();
  // Enter on the tree opens the selected folder. The tree shrinks to the path c:\, Tallyframe,
  // Sub, and Sub has no files.
  QTest::keyClick(tree, Qt::Key_Return);
  EXPECT_EQ(dialog.Current(), "C:\\Tallyframe\\Sub");
  EXPECT_EQ(TreeTexts(tree), (QStringList{"c:\\", "Tallyframe", "Sub"}));
  EXPECT_TRUE(ListTexts(dialog.findChild<QListWidget*>(QStringLiteral("FileList"))).isEmpty());
  EXPECT_EQ(dialog.result(), 0) << "Enter in the folder list opens the folder, it does not press OK";

  auto* drives = dialog.findChild<QComboBox*>(QStringLiteral("DriveList"));
  const int d = drives->findText(QStringLiteral("d: [ARCHIVE]"));
  ASSERT_GE(d, 0);
  drives->setCurrentIndex(d);
  // setCurrentIndex does not emit activated, the user-interaction signal the dialog reacts to, so
  // the test emits it itself.
  emit drives->activated(d);
  // Opening another drive goes to its root, and the tree holds only that root and its Setup
  // folder.
  EXPECT_EQ(dialog.Current(), "D:\\");
  EXPECT_EQ(TreeTexts(tree), (QStringList{"d:\\", "Setup"}));
}

TEST_F(FolderDialogTest, MissingStartOpensTheNearestFolderAndKeepsTheName) {
  const struct {
    const char* start;
    // The folder the dialog actually opens. A missing path or a file climbs to its nearest
    // existing folder, and an unmapped drive falls back to C:\.
    const char* opened;
  } cases[] = {
      {"C:\\Tallyframe\\Corvina\\Deeper", "C:\\Tallyframe"},
      {"C:\\Tallyframe\\file.txt", "C:\\Tallyframe"},
      {"Q:\\Corvina", "C:\\"},
  };
  for (const auto& c : cases) {
    FolderDialog dialog(nullptr, c.start);
    EXPECT_EQ(dialog.Current(), c.opened) << c.start;
    // The name field keeps the start exactly as given. fromLatin1 suffices because every start
    // here is ASCII.
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("DirEdit"))->text(), QString::fromLatin1(c.start));
  }
}

// OK on a typed name: what the dialog asks or says, and whether it closes with that folder.
struct AcceptCase {
  const char* name;
  const char* typed;
  const char* dialog_caption;  // "" when no dialog is expected
  // The expected text of that question or error.
  const char* dialog_text;
  // The button pressed on that question or error.
  const char* answer;
  bool closes;
  // The folder Chosen must return. It is only checked when the dialog closes.
  const char* chosen;
};
void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }


// Combines the folder fixture's Wine root with the table of typed names.
class FolderAccept : public FolderDialogTest, public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(FolderAccept, OkOnTypedName) {
  const AcceptCase& c = GetParam();
  FolderDialog dialog(nullptr, "C:\\Tallyframe");
  // Shown, so that isVisible afterwards tells whether accept closed the dialog.
  dialog.show();
  // The typed text goes through the ANSI code page and back to Qt, as a name written in the
  // program's own code page would.
  dialog.findChild<QLineEdit*>(QStringLiteral("DirEdit"))->setText(ToQString(Ansi(c.typed)));
  // Armed before accept, which opens any question or error modally and blocks until it is
  // answered.
  auto record = AnswerNextModal(Q(c.answer), {}, 1000);
  dialog.accept();
  // A question or error is expected in exactly the rows with a caption.
  EXPECT_EQ(record->seen, *c.dialog_caption != '\0');
  if (record->seen) {
    EXPECT_EQ(record->caption, Q(c.dialog_caption));
    EXPECT_EQ(record->text, Q(c.dialog_text));
  }
  EXPECT_EQ(dialog.isVisible(), !c.closes);
  EXPECT_EQ(dialog.result() == QDialog::Accepted, c.closes);
  if (c.closes) {
    EXPECT_EQ(dialog.Chosen(), Ansi(c.chosen));
  }
  // Even after Да on the question, this dialog, built without the third argument, leaves the
  // folder uncreated.
  EXPECT_FALSE(testing::HostExists(root_.DriveC() + "/Tallyframe/Corvina")) << "the dialog never creates a folder";
}

// The question shown for a missing folder, and the error shown for a name that cannot become a
// folder.
constexpr const char* kQuestion = "Указанный каталог не существует. Создать его?";
constexpr const char* kCannotCreate = "Указанный каталог нельзя создать";
// An existing absolute, relative or bare-drive name closes the dialog silently. A missing folder
// asks: Да closes with the missing name, Нет keeps the dialog open. A file on the path, the file
// itself, an unmapped drive or a forbidden character raise the error and keep the dialog open.
INSTANTIATE_TEST_SUITE_P(
    Names, FolderAccept,
    ::testing::Values(
        AcceptCase{"Existing", "C:\\Tallyframe\\Sub", "", "", "", true, "C:\\Tallyframe\\Sub"},
        AcceptCase{"ExistingRelative", "Other\\", "", "", "", true, "C:\\Tallyframe\\Other"},
        AcceptCase{"ExistingRoot", "D:", "", "", "", true, "D:\\"},
        AcceptCase{"MissingYes", "C:\\Tallyframe\\Corvina", "Подтверждение", kQuestion, "Да", true,
                   "C:\\Tallyframe\\Corvina"},
        AcceptCase{"MissingRussianNameYes", "Corvina\\Модули", "Подтверждение", kQuestion, "Да", true,
                   "C:\\Tallyframe\\Corvina\\Модули"},
        AcceptCase{"MissingNoStaysOpen", "C:\\Tallyframe\\Corvina", "Подтверждение", kQuestion, "Нет", false, ""},
        AcceptCase{"FileInTheWay", "C:\\Tallyframe\\file.txt\\Corvina", "Ошибка", kCannotCreate, "OK", false, ""},
        AcceptCase{"FileItself", "file.txt", "Ошибка", kCannotCreate, "OK", false, ""},
        AcceptCase{"UnmappedDrive", "Q:\\Corvina", "Ошибка", kCannotCreate, "OK", false, ""},
        AcceptCase{"ForbiddenCharacter", "Corvina|2", "Ошибка", kCannotCreate, "OK", false, ""}),
    [](const ::testing::TestParamInfo<AcceptCase>& info) { return std::string(info.param.name); });

// Asked to make a new folder (the unzip component's choice of a destination), the dialog makes the
// one the user confirms before it closes.
TEST_F(FolderDialogTest, MakesAConfirmedNewFolderWhenAsked) {
  // The third argument true makes the dialog create the confirmed folder. Here the folder is two
  // levels deep, with its parent missing too.
  FolderDialog dialog(nullptr, "C:\\Tallyframe", true);
  dialog.show();
  dialog.findChild<QLineEdit*>(QStringLiteral("DirEdit"))->setText(QStringLiteral("Corvina\\New"));
  auto record = AnswerNextModal(Q("Да"), {}, 1000);
  dialog.accept();
  EXPECT_TRUE(record->seen);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Chosen(), "C:\\Tallyframe\\Corvina\\New");
  // Both missing levels now exist on the host.
  EXPECT_TRUE(testing::HostExists(root_.DriveC() + "/Tallyframe/Corvina/New"));
}

TEST_F(FolderDialogTest, SelectDirectoryReturnsTheChoiceOrLeavesTheFolder) {
  std::string folder = "C:\\Tallyframe";
  // Types a name relative to the start folder before the helper presses OK.
  auto record = AnswerNextModal(Q("OK"), [](QWidget* dialog) {
    dialog->findChild<QLineEdit*>(QStringLiteral("DirEdit"))->setText(QStringLiteral("Sub"));
  });
  // ShowSelectDirectory returns true and writes the resolved folder back into its argument.
  EXPECT_TRUE(ShowSelectDirectory(nullptr, folder));
  EXPECT_EQ(record->caption, Q("Выбор каталога"));
  EXPECT_EQ(folder, "C:\\Tallyframe\\Sub");

  record = AnswerNextModal(Q("Отмена"), [](QWidget* dialog) {
    dialog->findChild<QLineEdit*>(QStringLiteral("DirEdit"))->setText(QStringLiteral("Other"));
  });
  // On Отмена it returns false and leaves the argument untouched, even though another name was
  // typed.
  EXPECT_FALSE(ShowSelectDirectory(nullptr, folder));
  EXPECT_TRUE(record->answered);
  EXPECT_EQ(folder, "C:\\Tallyframe\\Sub");
}

// Enter in the name field is OK; Esc is Отмена.
TEST_F(FolderDialogTest, EnterInTheFieldAcceptsEscCancels) {
  const struct {
    Qt::Key key;
    bool accepted;
    const char* folder_after;
  } cases[] = {{Qt::Key_Return, true, "C:\\Tallyframe\\Other"}, {Qt::Key_Escape, false, "C:\\Tallyframe"}};
  for (const auto& c : cases) {
    std::string folder = "C:\\Tallyframe";
    // No button text is given, so the key sent in the callback alone ends the dialog.
    auto answer = AnswerNextModal(QString(), [&](QWidget* dialog) {
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("DirEdit"));
      edit->setText(QStringLiteral("Other"));
      QTest::keyClick(edit, c.key);
    });
    // Streaming c.key prints the key's numeric value, which identifies the failing row.
    EXPECT_EQ(ShowSelectDirectory(nullptr, folder), c.accepted) << c.key;
    EXPECT_TRUE(answer->seen);
    EXPECT_EQ(folder, c.folder_after);
  }
}

// ---- the file-open dialog ----

TEST_F(FolderDialogTest, OpenFileDialogMapsNamesBothWays) {
  // The file to pick, at D:\Setup\disk1.zip as the program sees it.
  testing::WriteHostFile(data_ + "/Setup/disk1.zip", "PK");
  // File_name carries the start folder in and the chosen file out.
  std::string file_name = "D:\\Setup";
  QStringList filters;
  QString start;
  // The callback records the filters and the start folder, then selects the file. The helper then
  // presses Open.
  auto record = AnswerNextModal(QStringLiteral("Open"), [&](QWidget* widget) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    ASSERT_NE(dialog, nullptr);
    filters = dialog->nameFilters();
    // The start is the host path behind D:\Setup, because the file dialog works on host paths.
    start = dialog->directory().absolutePath();
    dialog->selectFile(QStringLiteral("disk1.zip"));
  });
  // The filter string is a |-separated sequence of description and pattern pairs.
  const bool chosen = ShowOpenFileDialog(
      nullptr, "Open a Zip File",
      "Zip Files (*.ZIP)|*.zip|SFX Files (*.EXE)|*.exe|Jar Files (*.JAR)|*.jar|All Files (*.*)|*.*", file_name);
  EXPECT_EQ(record->caption, QStringLiteral("Open a Zip File"));
  // Each pair becomes its description followed by the pattern in parentheses, plus an upper-case
  // twin so the match ignores case. *.* becomes * so that files without an extension show too.
  EXPECT_EQ(filters, (QStringList{"Zip Files (*.ZIP) (*.zip *.ZIP)", "SFX Files (*.EXE) (*.exe *.EXE)",
                                  "Jar Files (*.JAR) (*.jar *.JAR)", "All Files (*.*) (*)"}));
  EXPECT_EQ(start, QString::fromStdString(data_ + "/Setup"));
  EXPECT_TRUE(chosen);
  // The chosen host file is mapped back to its drive-letter name.
  EXPECT_EQ(file_name, "D:\\Setup\\disk1.zip");

  record = AnswerNextModal(QStringLiteral("Cancel"));
  // Cancel returns false and keeps the earlier file name.
  EXPECT_FALSE(ShowOpenFileDialog(nullptr, "Open a Zip File", "All Files (*.*)|*.*", file_name));
  EXPECT_TRUE(record->answered);
  EXPECT_EQ(file_name, "D:\\Setup\\disk1.zip");
}

}  // namespace
}  // namespace corvina::qt
