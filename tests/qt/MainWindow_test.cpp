// The main window drawn with Qt after start-up: every control's place, size, font, colour and
// text (no text wider or taller than its control, every glyph in its font), the frame and its
// buttons, the caption and the application's title, the focus and the tab order; the description
// and licence buttons for each combination of readme.txt and license.txt; F1 and Esc from the
// folder field through key preview; Enter in the folder field giving the install command; Browse
// opening the folder dialog over the window; and the close question for Exit, Esc and the title bar's close button, answered both ways.
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "support/ModalAnswer.h"
#include "ui/InstF2.h"
#include "ui/qt/QtTextViewer.h"
#include "WindowFixture.h"

namespace corvina::qt::test {
namespace {

class MainWindowTest : public QtSetupTest {};

// Whether the text fits its widget in the widget's font, and every character has a glyph there.
void ExpectTextFits(QWidget* widget, const QString& text, int horizontal_padding) {
  // The font's metrics stand in for how the widget draws its text, so every check below is against
  // the font the widget actually carries.
  const QFontMetrics metrics(widget->font());
  // The padding is added to the text's advance before it is compared with the width: buttons pass
  // 8 and the rest pass 0. For example, a caption 70 pixels long on a button needs a width of at
  // least 78, and Button4 is 89 wide.
  EXPECT_LE(metrics.horizontalAdvance(text) + horizontal_padding, widget->width()) << widget->objectName().toStdString();
  // Only one line's height is checked, so the text is taken as a single unwrapped line.
  EXPECT_LE(metrics.height(), widget->height()) << widget->objectName().toStdString();
  // Each character is checked on its own, so the failure message names the exact character that
  // has no glyph.
  for (const QChar c : text) EXPECT_TRUE(metrics.inFont(c)) << widget->objectName().toStdString() << " U+" << static_cast<int>(c.unicode());
}

TEST_F(MainWindowTest, ControlsAfterStartupWithoutReadme) {
  // Only license.txt is written, so the description button stays hidden (checked below) and the
  // licence button takes the leftmost place.
  Write("Dist/license.txt", "licence");
  // The files must exist before Start, because what start-up builds depends on them.
  Start();
  QDialog* window = Main().Window();

  // This is the client size, without the frame; the frame is measured separately for centring.
  EXPECT_EQ(window->size(), QSize(632, 248));
  // Equal minimum and maximum sizes leave no room to resize.
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the frame is not resizable";
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(window->windowTitle(), Ru("Corvina Install - Программа установки"));
  // The display name is only the English part of the title, without the Russian suffix.
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QString("Corvina Install"));
  // Without AutoRun the timer stays off; its interval is the design's 200 ms.
  EXPECT_FALSE(Main().Timer1().Enabled());
  EXPECT_EQ(Main().Timer1().Interval(), 200);
  const QRect screen = window->screen()->availableGeometry();
  // Centring uses integer division. For example, on a screen 1920 wide at x 0 with a frame 640
  // wide, x is (1920 - 640) / 2 = 640.
  EXPECT_EQ(window->frameGeometry().x(), screen.x() + (screen.width() - window->frameGeometry().width()) / 2);
  EXPECT_EQ(window->frameGeometry().y(), screen.y() + (screen.height() - window->frameGeometry().height()) / 2);

  // The folder prompt sized to its text; the field 20 pixels right of it, its right edge kept.
  auto* label5 = MainWidget<QLabel>(MainControl::Label5);
  // The label's width is exactly its text's advance, with no padding.
  EXPECT_EQ(label5->width(), QFontMetrics(label5->font()).horizontalAdvance(label5->text()));
  // Without this check, an empty prompt would pass the line above with both sides zero.
  EXPECT_GT(label5->width(), 0);
  // Left margin 20, the prompt's width, then a gap of 20. For a prompt 250 wide, edit_left is 290
  // and Edit1 gets 529 - 290 = 239 pixels, so its right edge stays at 529 whatever the prompt's
  // length.
  const int edit_left = 20 + label5->width() + 20;

  const struct {
    const char* name;
    QRect geometry;
  } places[] = {
      {"Label2", {22, 18, 594, 32}},  {"Label1", {20, 17, 594, 32}},  {"Label3", {20, 59, 605, 23}},
      {"Label4", {20, 97, 594, 19}},  {"Bevel1", {8, 127, 616, 9}},   {"Label5", {20, 156, label5->width(), 13}},
      {"Bevel2", {8, 184, 616, 9}},   {"Label6", {20, 96, 594, 19}},  {"Edit1", {edit_left, 153, 529 - edit_left, 21}},
      {"Button1", {542, 151, 75, 25}}, {"Button3", {15, 208, 178, 25}}, {"Button4", {424, 208, 89, 25}},
      {"Button5", {528, 208, 89, 25}},
  };
  for (const auto& place : places) {
    // Widgets are found by object name, so these names must match the ones the window gives its
    // controls.
    QWidget* widget = window->findChild<QWidget*>(place.name);
    // ASSERT ends the test on a missing widget, so the lines that follow never use a null pointer.
    ASSERT_NE(widget, nullptr) << place.name;
    EXPECT_EQ(widget->geometry(), place.geometry) << place.name;
    EXPECT_TRUE(widget->isVisible()) << place.name;
  }
  // Button2 still exists without readme.txt; it is only hidden.
  EXPECT_FALSE(MainWidget<QPushButton>(MainControl::Button2)->isVisible()) << "no readme.txt";

  const QColor dark_blue(0, 0, 192);
  // bold_italic stands for both bold and italic together, and transparent means the label does not
  // fill its own background.
  const struct {
    MainControl id;
    const char* family;
    int pixels;
    bool bold_italic;
    QColor colour;
    Qt::Alignment horizontal;
    bool transparent;
    QString text;
  } labels[] = {
      {MainControl::Label1, "Arial", 27, true, dark_blue, Qt::AlignLeft, true, "Corvina"},
      {MainControl::Label2, "Arial", 27, true, QColor(128, 128, 128), Qt::AlignLeft, true, "Corvina"},
      {MainControl::Label3, "Arial", 19, false, dark_blue, Qt::AlignLeft, false,
       Ru("Электронный задачник по параллельному MPI-программированию")},
      {MainControl::Label4, "Arial", 13, false, dark_blue, Qt::AlignRight, false,
       ToQString(Main().Control(MainControl::Label4).Caption())},
      {MainControl::Label5, "MS Sans Serif", 11, false, QColor(0, 0, 0), Qt::AlignLeft, false,
       Ru("Задачник будет установлен в следующем каталоге:")},
      {MainControl::Label6, "Arial", 16, false, dark_blue, Qt::AlignLeft, true,
       ToQString(Main().Control(MainControl::Label6).Caption())},
  };
  for (const auto& expected : labels) {
    auto* label = MainWidget<QLabel>(expected.id);
    const std::string name = label->objectName().toStdString();
    EXPECT_EQ(label->text(), expected.text) << name;
    // Label4 and Label6 are compared with their own model captions, so only this check keeps both
    // sides from being empty.
    EXPECT_FALSE(label->text().isEmpty()) << name;
    EXPECT_EQ(label->font().pixelSize(), expected.pixels) << name;
    EXPECT_EQ(label->font().bold(), expected.bold_italic) << name;
    EXPECT_EQ(label->font().italic(), expected.bold_italic) << name;
    // value(0) yields an empty string when no family is set, so the comparison fails instead of
    // reading past the list.
    EXPECT_EQ(label->font().families().value(0), QString(expected.family)) << name;
    // Arial's metric twin stands in where Arial itself is not installed.
    if (QString(expected.family) == "Arial") {
      // QFontInfo reports the font that was actually resolved, not the one that was asked for.
      EXPECT_TRUE(QFontInfo(label->font()).family() == "Arial" || QFontInfo(label->font()).family() == "Liberation Sans")
          << name << ": " << QFontInfo(label->font()).family().toStdString();
    }
    EXPECT_EQ(label->palette().color(QPalette::WindowText), expected.colour) << name;
    // The mask drops the vertical bits, so only the horizontal alignment is compared.
    EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, expected.horizontal) << name;
    EXPECT_EQ(label->autoFillBackground(), !expected.transparent) << name;
    ExpectTextFits(label, label->text(), 0);
  }
  // The model's colour for the title must agree with the widget's palette colour checked above.
  EXPECT_EQ(Main().Control(MainControl::Label1).FontColor(), RGB(0, 0, 192));
  // The version line lies over the credit line it shares a row with.
  EXPECT_LT(window->children().indexOf(MainWidget<QLabel>(MainControl::Label4)),
            window->children().indexOf(MainWidget<QLabel>(MainControl::Label6)));
  // The shadow lies under the title: made first, so drawn first.
  EXPECT_LT(window->children().indexOf(MainWidget<QLabel>(MainControl::Label2)),
            window->children().indexOf(MainWidget<QLabel>(MainControl::Label1)));

  const struct {
    MainControl id;
    QString text;
  } buttons[] = {
      {MainControl::Button1, Ru("Обзор...")},
      {MainControl::Button3, Ru("Лицензионное соглашение")},
      {MainControl::Button4, Ru("Установка")},
      {MainControl::Button5, Ru("Выход")},
  };
  for (const auto& expected : buttons) {
    auto* button = MainWidget<QPushButton>(expected.id);
    EXPECT_EQ(button->text(), expected.text) << button->objectName().toStdString();
    // Buttons get 8 pixels of padding for the space around their caption.
    ExpectTextFits(button, button->text(), 8);
  }
  EXPECT_TRUE(MainWidget<QPushButton>(MainControl::Button4)->isDefault());
  // The Install button has the focus at start-up, and it is the default button as well.
  EXPECT_EQ(window->focusWidget(), MainWidget<QPushButton>(MainControl::Button4));
  EXPECT_EQ(MainWidget<QLineEdit>(MainControl::Edit1)->text(), Ru("C:\\TF4"));
  ExpectTextFits(MainWidget<QLineEdit>(MainControl::Edit1), Ru("C:\\TF4"), 0);

  // Tab order: folder field, then the buttons left to right.
  QWidget* widget = MainWidget<QWidget>(MainControl::Edit1);
  // nextInFocusChain also walks hidden widgets, so Button2 is expected between Button1 and Button3
  // even though it is not shown here.
  for (MainControl next : {MainControl::Button1, MainControl::Button2, MainControl::Button3, MainControl::Button4,
                           MainControl::Button5}) {
    widget = widget->nextInFocusChain();
    EXPECT_EQ(widget, Main().Widget(next)) << widget->objectName().toStdString();
  }
}

TEST_F(MainWindowTest, DescriptionAndLicenceButtonsFollowTheFiles) {
  // licence_left is 207 whenever readme.txt exists, that is 15 + 178 + 14, right of the
  // description button. The licence button moves there even when it is itself hidden, as in the
  // third case.
  const struct {
    bool readme;
    bool licence;
    bool description_shown;
    bool licence_shown;
    int licence_left;
  } cases[] = {
      {true, true, true, true, 207},
      {false, true, false, true, 15},
      {true, false, true, false, 207},
      {false, false, false, false, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("readme ") + (c.readme ? "present" : "missing") + ", licence " +
                 (c.licence ? "present" : "missing"));
    // TearDown and SetUp give each case a fresh fixture, so files and windows from the previous
    // case are gone.
    TearDown();
    SetUp();
    if (c.readme) Write("Dist/readme.txt", "readme");
    if (c.licence) Write("Dist/license.txt", "licence");
    Start();
    auto* description = MainWidget<QPushButton>(MainControl::Button2);
    auto* licence = MainWidget<QPushButton>(MainControl::Button3);
    EXPECT_EQ(description->isVisible(), c.description_shown);
    EXPECT_EQ(licence->isVisible(), c.licence_shown);
    EXPECT_EQ(licence->geometry(), QRect(c.licence_left, 208, 178, 25));
    // The description button keeps its place whether or not it is shown.
    EXPECT_EQ(description->geometry(), QRect(15, 208, 178, 25));
    // The expected caption is built from a converted prefix plus the product noun, the same way
    // the viewer's title is built.
    EXPECT_EQ(description->text(), ToQString(Utf8ToAnsi("Описание ") + ProductNounGenitive));
    // A hidden button's text is not measured.
    if (c.description_shown) ExpectTextFits(description, description->text(), 8);
  }
}

// Counts the showings of a window.
class ShowCounter : public QObject {
public:
  int shows = 0;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) ++shows;
    // Returning false lets the Show event go on to the window; the filter only counts.
    return false;
  }
};

TEST_F(MainWindowTest, F1FromAnyControlShowsDescriptionElseLicenceElseNothing) {
  const struct {
    bool readme;
    bool licence;
    MainControl focus;    // the control that has the focus when F1 is pressed
    // The caption is compared as a prefix, because the full title goes on after it.
    const char* caption;  // nullptr: the viewer stays hidden
  } cases[] = {
      {true, true, MainControl::Edit1, "Описание"},
      {false, true, MainControl::Edit1, "Лицензионное соглашение [файл license.txt]"},
      {false, false, MainControl::Edit1, nullptr},
      {true, true, MainControl::Button5, "Описание"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption != nullptr ? c.caption : "nothing");
    TearDown();
    SetUp();
    if (c.readme) Write("Dist/readme.txt", "readme line");
    if (c.licence) Write("Dist/license.txt", "licence line");
    Start();
    ShowCounter counter;
    // The counter goes on before F1, so any showing of the viewer, even one not seen as modal, is
    // counted.
    front_end_->TextViewer()->Window()->installEventFilter(&counter);
    QString caption;
    // The callback runs once the viewer is shown modally. It records the title and closes the
    // viewer with Esc so its modal showing ends.
    auto watch = WhenModal(Named("InstF2"), [&](QWidget* viewer) {
      caption = viewer->windowTitle();
      QTest::keyClick(front_end_->TextViewer()->Memo1(), Qt::Key_Escape);
    });
    QLineEdit* edit = MainWidget<QLineEdit>(MainControl::Edit1);
    QWidget* focused = Main().Widget(c.focus);
    focused->setFocus();
    // The key goes to the focused control; the window's key preview handles F1 from whichever
    // control has the focus.
    QTest::keyClick(focused, Qt::Key_F1);
    if (c.caption == nullptr) {
      // No modal is expected here, so the watch is cancelled before the next case.
      watch->Cancel();
      EXPECT_EQ(counter.shows, 0);
      continue;
    }
    EXPECT_TRUE(watch->seen);
    EXPECT_FALSE(watch->left_open) << "Esc closes the viewer";
    EXPECT_EQ(counter.shows, 1);
    EXPECT_TRUE(caption.startsWith(Ru(c.caption))) << caption.toStdString();
    // F1 must be handled without its text reaching the line edit.
    EXPECT_EQ(edit->text(), Ru("C:\\TF4")) << "F1 types nothing into the field";
  }
}

TEST_F(MainWindowTest, EnterInTheFolderFieldGivesTheInstallCommand) {
  // No files are written, so there is no data volume.
  Start();
  // C:\TF4 holds no base package, so the command stops at its first check with an error.
  auto answer = AnswerNextModal("OK");
  QLineEdit* edit = MainWidget<QLineEdit>(MainControl::Edit1);
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_TRUE(answer->seen);
  EXPECT_TRUE(answer->answered);
  EXPECT_EQ(answer->caption, Ru("Ошибка"));
  // After the error the main window stays open and the program goes on.
  EXPECT_TRUE(Main().Window()->isVisible());
  EXPECT_FALSE(front_end_->Terminated());
}

TEST_F(MainWindowTest, BrowseOpensTheFolderDialogOverTheWindowAndCancelKeepsTheField) {
  Start();
  QWidget* parent = nullptr;
  // The callback records the folder dialog's parent before it is cancelled.
  auto answer = AnswerNextModal(Ru("Отмена"), [&](QWidget* dialog) { parent = dialog->parentWidget(); });
  QTest::mouseClick(MainWidget<QPushButton>(MainControl::Button1), Qt::LeftButton);
  ASSERT_TRUE(answer->seen);
  EXPECT_TRUE(answer->answered);
  EXPECT_EQ(answer->caption, Ru("Выбор каталога"));
  EXPECT_EQ(parent, Main().Window());
  // Cancelling leaves the folder unchanged.
  EXPECT_EQ(MainWidget<QLineEdit>(MainControl::Edit1)->text(), Ru("C:\\TF4"));
}

TEST_F(MainWindowTest, CloseQuestionForExitEscAndTheTitleBar) {
  enum class Way { Exit, Esc, TitleBar };
  // Every way of leaving is tried with both answers.
  const struct {
    Way way;
    const char* answer;
    bool closes;
  } cases[] = {
      {Way::Exit, "Нет", false}, {Way::Exit, "Да", true},     {Way::Esc, "Нет", false},
      {Way::Esc, "Да", true},    {Way::TitleBar, "Нет", false}, {Way::TitleBar, "Да", true},
  };
  for (const auto& c : cases) {
    // The way is printed by its enum number: 0 is Exit, 1 is Esc, 2 is the title bar.
    SCOPED_TRACE(std::to_string(static_cast<int>(c.way)) + " answered " + c.answer);
    TearDown();
    SetUp();
    Start();
    // The answer is armed before the action, because the question appears modally during it.
    auto answer = AnswerNextModal(Ru(c.answer));
    switch (c.way) {
      case Way::Exit: QTest::mouseClick(MainWidget<QPushButton>(MainControl::Button5), Qt::LeftButton); break;
      case Way::Esc: {
        QLineEdit* edit = MainWidget<QLineEdit>(MainControl::Edit1);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Escape);
        break;
      }
      // close() sends the same close event as the title bar's close button.
      case Way::TitleBar: Main().Window()->close(); break;
    }
    ASSERT_TRUE(answer->seen);
    EXPECT_TRUE(answer->answered);
    EXPECT_EQ(answer->caption, Ru("Подтверждение"));
    EXPECT_TRUE(answer->text.contains(Ru("Вы хотите выйти из программы,")));
    EXPECT_TRUE(answer->text.contains(ToQString(ProductNounGenitive) + "?"));
    // The buttons are expected in this order: "Да", then "Нет".
    EXPECT_EQ(answer->buttons, QStringList({Ru("Да"), Ru("Нет")}));
    EXPECT_EQ(Main().Window()->isVisible(), !c.closes);
    EXPECT_EQ(front_end_->Terminated(), c.closes);
    if (c.closes) {
      // A confirmed exit ends the program with status 2.
      EXPECT_EQ(front_end_->ExitStatus(), 2);
    }
  }
}

}  // namespace
}  // namespace corvina::qt::test
