// The text viewer, the environment dialog and the progress window drawn with Qt, after start-up as
// the program makes them. The viewer: outer size, minimum, frame buttons, the read-only wrapped memo
// with its scroll bar, focus and caret, OK at the bottom right also after resizing, every way to close
// it, and the size and position it keeps between openings. The dialog: the height formula, whole
// items only, OK and "Отмена" as laid out, the OK rule for marks the user toggles (by the space bar
// and by the mouse) and for marks the program sets, and the results of OK, Cancel and Esc. The
// progress window: its layout, that neither a close request nor Esc closes it, and that a failed
// run ends its modal showing.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "app/Folders.h"
#include "ui/InstF2.h"
#include "ui/InstF3.h"
#include "ui/InstF4.h"
#include "ui/qt/QtEnvironmentDialog.h"
#include "ui/qt/QtProgressWindow.h"
#include "ui/qt/QtTextViewer.h"
#include "WindowFixture.h"

namespace corvina::qt::test {
namespace {

class TextViewerTest : public QtSetupTest {
protected:
  void SetUp() override {
    QtSetupTest::SetUp();
    // A paragraph long enough to wrap at the viewer's width, an empty line, a list item.
    std::string readme;
    for (int i = 0; i < 12; ++i) readme += "Corvina adds parallel programming tasks to the base package\r\n";
    readme += "\r\n- a list item\r\n";
    Write("Dist/readme.txt", readme);
    Write("Dist/license.txt", Utf8ToAnsi("Лицензия\r\n"));
    Start();
  }
  QtTextViewerView& Viewer() { return *front_end_->TextViewer(); }
};

TEST_F(TextViewerTest, LayoutMemoAndFocusWhenShown) {
  auto watch = WhenModal(Named("InstF2"), [&](QWidget* window) {
    EXPECT_EQ(window->frameGeometry().size(), QSize(696, 490));
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_EQ(window->frameGeometry().topLeft(),
              screen.topLeft() + QPoint((screen.width() - 696) / 2, (screen.height() - 490) / 2)) << "centred";
    EXPECT_EQ(window->minimumSize() + (window->frameGeometry().size() - window->size()), QSize(300, 300));
    EXPECT_NE(window->minimumSize(), window->maximumSize()) << "resizable";
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(window->windowTitle(), ToQString(Utf8ToAnsi("Описание ") + ProductNounGenitive) + Ru(" [файл readme.txt]"));

    QPlainTextEdit* memo = Viewer().Memo1();
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(window->focusWidget(), memo) << "the memo has the focus while the viewer is active";
    EXPECT_EQ(memo->textCursor().position(), 0);
    EXPECT_EQ(memo->verticalScrollBar()->value(), 0);
    // The twelve hard-wrapped lines are one paragraph, which the memo wraps at its own width.
    ASSERT_EQ(memo->document()->blockCount(), 3);
    const QTextBlock paragraph = memo->document()->firstBlock();
    EXPECT_TRUE(paragraph.text().startsWith("Corvina adds parallel programming tasks to the base package Corvina adds"));
    EXPECT_GT(paragraph.layout()->lineCount(), 1);
    EXPECT_EQ(paragraph.next().text(), QString());
    EXPECT_EQ(paragraph.next().next().text(), QString("- a list item"));

    // OK at the bottom right, on a panel 46 high along the bottom edge; it follows the right edge.
    for (const QSize size : {window->size(), QSize(420, 330)}) {
      window->resize(size);
      QWidget* panel = Viewer().Panel1();
      QPushButton* ok = Viewer().Button1();
      EXPECT_EQ(panel->geometry(), QRect(0, window->height() - 46, window->width(), 46));
      EXPECT_EQ(ok->text(), QString("OK"));
      EXPECT_TRUE(ok->isDefault());
      EXPECT_EQ(ok->geometry(), QRect(panel->width() - 88, 12, 75, 25));
      EXPECT_EQ(memo->geometry(), QRect(0, 0, window->width(), window->height() - 46));
    }
    QTest::keyClick(memo, Qt::Key_Return);
  });
  InstF2->ShowTextFile(1);
  EXPECT_TRUE(watch->seen);
  EXPECT_FALSE(watch->left_open) << "Enter in the memo presses OK";
}

TEST_F(TextViewerTest, EveryWayToCloseIt) {
  const struct {
    const char* way;
    std::function<void(QtTextViewerView&)> close;
  } ways[] = {
      {"Enter", [](QtTextViewerView& v) { QTest::keyClick(v.Memo1(), Qt::Key_Return); }},
      {"Esc", [](QtTextViewerView& v) { QTest::keyClick(v.Memo1(), Qt::Key_Escape); }},
      {"OK", [](QtTextViewerView& v) { QTest::mouseClick(v.Button1(), Qt::LeftButton); }},
      {"title bar", [](QtTextViewerView& v) { v.Window()->close(); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    auto watch = WhenModal(Named("InstF2"), [&](QWidget*) { way.close(Viewer()); });
    InstF2->ShowTextFile(2);
    EXPECT_TRUE(watch->seen);
    EXPECT_FALSE(watch->left_open);
    EXPECT_FALSE(Viewer().Window()->isVisible());
  }
}

TEST_F(TextViewerTest, KeepsSizeAndPositionButNotTheTextBetweenOpenings) {
  const QPoint moved_to(40, 30);
  const QSize resized_to(480, 360);
  auto first = WhenModal(Named("InstF2"), [&](QWidget* window) {
    window->move(moved_to);
    window->resize(resized_to);
    QTest::keyClick(Viewer().Memo1(), Qt::Key_Escape);
  });
  InstF2->ShowTextFile(1);
  ASSERT_TRUE(first->seen);
  auto second = WhenModal(Named("InstF2"), [&](QWidget* window) {
    EXPECT_EQ(window->pos(), moved_to);
    EXPECT_EQ(window->size(), resized_to);
    EXPECT_EQ(Viewer().Memo1()->toPlainText(), Ru("Лицензия"));
    EXPECT_EQ(window->windowTitle(), Ru("Лицензионное соглашение [файл license.txt]"));
    QTest::keyClick(Viewer().Memo1(), Qt::Key_Escape);
  });
  InstF2->ShowTextFile(2);
  EXPECT_TRUE(second->seen);
}

class EnvironmentDialogTest : public QtSetupTest {
protected:
  void SetUp() override {
    QtSetupTest::SetUp();
    Start();
  }
  QtEnvironmentDialogView& Dialog() { return *front_end_->EnvironmentDialog(); }
  int CountChecked() {
    int checked = 0;
    for (int i = 0; i < Dialog().List()->count(); ++i) checked += Dialog().List()->item(i)->checkState() == Qt::Checked;
    return checked;
  }
  // The user toggles item `row` with the space bar.
  void ToggleBySpace(int row) {
    Dialog().List()->setCurrentRow(row);
    QTest::keyClick(Dialog().List()->viewport(), Qt::Key_Space);
  }
};

TEST_F(EnvironmentDialogTest, HeightFormulaAndWholeItems) {
  QDialog* window = Dialog().Window();
  auto* header = window->findChild<QLabel*>("StaticText1");
  QListWidget* list = Dialog().List();
  QWidget* panel = window->findChild<QWidget*>("Panel1");
  ASSERT_NE(header, nullptr);
  ASSERT_NE(panel, nullptr);

  EXPECT_EQ(window->windowTitle(), Ru("Выбор программных сред"));
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "fixed frame";
  EXPECT_EQ(window->width(), 359);
  EXPECT_TRUE(header->wordWrap());
  EXPECT_EQ(header->geometry(), QRect(0, 0, 359, header->heightForWidth(359)));
  EXPECT_TRUE(header->text().contains(Ru("Выберите программные среды")));
  EXPECT_FALSE(header->text().contains('\r'));
  EXPECT_EQ(window->height(), 46 + header->height() + EnvironmentListHeight);
  EXPECT_EQ(panel->geometry(), QRect(0, window->height() - 46, 359, 46));

  // The list between header and panel, as high as whole items allow within its frame.
  const int frame = 2 * list->frameWidth();
  EXPECT_EQ(list->y(), header->height());
  EXPECT_EQ((list->height() - frame) % QtEnvironmentDialogView::kItemHeight, 0);
  EXPECT_LE(list->height(), EnvironmentListHeight);
  EXPECT_GT(list->height(), EnvironmentListHeight - QtEnvironmentDialogView::kItemHeight);
  ASSERT_EQ(list->count(), EnvironmentCount);
  const int whole_rows = (list->height() - frame) / QtEnvironmentDialogView::kItemHeight;
  // Each item's check box fits inside the item.
  EXPECT_LT(list->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, list), QtEnvironmentDialogView::kItemHeight);
  window->show();
  for (int i = 0; i < list->count(); ++i) {
    const QRect item = list->visualItemRect(list->item(i));
    EXPECT_EQ(item.height(), QtEnvironmentDialogView::kItemHeight) << i;
    if (i < whole_rows) {
      EXPECT_TRUE(list->viewport()->rect().contains(item)) << "item " << i << " shown whole";
    }
    EXPECT_EQ(list->item(i)->text(), ToQString(EnvironmentNames[i]));
  }
  window->hide();

  const struct {
    QPushButton* button;
    QString text;
    QRect geometry;
    bool is_default;
  } buttons[] = {
      {Dialog().OkButton(), "OK", {180, 11, 75, 25}, true},
      {Dialog().CancelButton(), Ru("Отмена"), {268, 11, 75, 25}, false},
  };
  for (const auto& b : buttons) {
    EXPECT_EQ(b.button->parentWidget(), panel);
    EXPECT_EQ(b.button->text(), b.text);
    EXPECT_EQ(b.button->geometry(), b.geometry);
    EXPECT_EQ(b.button->isDefault(), b.is_default);
  }
}

TEST_F(EnvironmentDialogTest, OkFollowsTheMarksTheUserToggles) {
  ICheckListView& marks = InstF4->CheckListBox1();
  // Marks the program clears leave OK as it was: enabled on the first showing.
  for (int32_t i = 0; i < marks.Count(); ++i) marks.SetChecked(i, false);
  ASSERT_GE(marks.Count(), 2);
  std::vector<bool> enabled_after;
  auto watch = WhenModal(Named("InstF4"), [&](QWidget* window) {
    enabled_after.push_back(Dialog().OkButton()->isEnabled());
    EXPECT_EQ(window->focusWidget(), Dialog().List());
    ToggleBySpace(0);  // one mark
    enabled_after.push_back(Dialog().OkButton()->isEnabled());
    ToggleBySpace(0);  // none
    enabled_after.push_back(Dialog().OkButton()->isEnabled());
    // The mouse on item 1's check box.
    const QRect item = Dialog().List()->visualItemRect(Dialog().List()->item(1));
    QTest::mouseClick(Dialog().List()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(item.left() + item.height() / 2 + 2, item.center().y()));
    enabled_after.push_back(Dialog().OkButton()->isEnabled());
    EXPECT_EQ(CountChecked(), 1);
    QTest::mouseClick(Dialog().OkButton(), Qt::LeftButton);
  });
  EXPECT_EQ(InstF4->ShowModal(), mrOk);
  const QRect frame = Dialog().Window()->frameGeometry();
  const QRect screen = Dialog().Window()->screen()->availableGeometry();
  EXPECT_EQ(frame.topLeft(), screen.topLeft() + QPoint((screen.width() - frame.width()) / 2,
                                                      (screen.height() - frame.height()) / 2))
      << "centred";
  EXPECT_TRUE(watch->seen);
  EXPECT_FALSE(watch->left_open);
  EXPECT_EQ(enabled_after, (std::vector<bool>{true, true, false, true}));
  EXPECT_TRUE(marks.Checked(1));
  EXPECT_FALSE(marks.Checked(0));
}

TEST_F(EnvironmentDialogTest, DisabledOkCarriesOverUntilTheUserToggles) {
  auto clear_all_then_cancel = WhenModal(Named("InstF4"), [&](QWidget*) {
    for (int i = 0; i < Dialog().List()->count(); ++i)
      if (Dialog().List()->item(i)->checkState() == Qt::Checked) ToggleBySpace(i);
    EXPECT_FALSE(Dialog().OkButton()->isEnabled());
    // Enter on a disabled OK does nothing.
    QTest::keyClick(Dialog().List()->viewport(), Qt::Key_Return);
    EXPECT_TRUE(Dialog().Window()->isVisible());
    QTest::keyClick(Dialog().List()->viewport(), Qt::Key_Escape);
  });
  EXPECT_EQ(InstF4->ShowModal(), mrCancel);
  ASSERT_TRUE(clear_all_then_cancel->seen);
  EXPECT_FALSE(clear_all_then_cancel->left_open);

  // The program checks every mark again: OK stays disabled until the user toggles one.
  for (int32_t i = 0; i < InstF4->CheckListBox1().Count(); ++i) InstF4->CheckListBox1().SetChecked(i, true);
  auto second = WhenModal(Named("InstF4"), [&](QWidget*) {
    EXPECT_FALSE(Dialog().OkButton()->isEnabled());
    ToggleBySpace(2);
    EXPECT_TRUE(Dialog().OkButton()->isEnabled());
    QTest::keyClick(Dialog().List()->viewport(), Qt::Key_Return);
  });
  EXPECT_EQ(InstF4->ShowModal(), mrOk);
  EXPECT_FALSE(second->left_open) << "Enter presses the enabled OK";
  EXPECT_FALSE(InstF4->CheckListBox1().Checked(2));
}

TEST_F(EnvironmentDialogTest, ResultsOfTheWaysToEndIt) {
  const struct {
    const char* way;
    std::function<void(QtEnvironmentDialogView&)> end;
    int32_t result;
  } ways[] = {
      {"OK", [](QtEnvironmentDialogView& d) { QTest::mouseClick(d.OkButton(), Qt::LeftButton); }, mrOk},
      {"Cancel", [](QtEnvironmentDialogView& d) { QTest::mouseClick(d.CancelButton(), Qt::LeftButton); }, mrCancel},
      {"Esc", [](QtEnvironmentDialogView& d) { QTest::keyClick(d.List(), Qt::Key_Escape); }, mrCancel},
      {"title bar", [](QtEnvironmentDialogView& d) { d.Window()->close(); }, mrCancel},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    auto watch = WhenModal(Named("InstF4"), [&](QWidget*) { way.end(Dialog()); });
    EXPECT_EQ(InstF4->ShowModal(), way.result);
    EXPECT_FALSE(watch->left_open);
  }
}

class ProgressWindowTest : public QtSetupTest {
protected:
  void SetUp() override {
    QtSetupTest::SetUp();
    Start();
  }
  QtProgressWindowView& Progress() { return *front_end_->ProgressWindow(); }
};

TEST_F(ProgressWindowTest, BorderlessWithLabelAndBar) {
  QDialog* window = Progress().Window();
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(window->size(), QSize(632, 65));
  QLabel* label = Progress().LabelWidget();
  EXPECT_EQ(label->pos(), QPoint(16, 13));
  EXPECT_EQ(label->text(), Ru("Копирование файлов"));
  EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width());
  QProgressBar* bar = Progress().Bar();
  EXPECT_EQ(bar->geometry(), QRect(2, 37, 628, 16));
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);
  auto* panel = window->findChild<QFrame*>("Panel1");
  ASSERT_NE(panel, nullptr);
  window->show();
  EXPECT_EQ(panel->geometry(), window->rect());
  EXPECT_EQ(panel->lineWidth(), 2);
  window->hide();

  // Positions beyond the bar's ends show at the nearer end.
  Progress().SetProgressMax(205);
  for (const auto& [position, shown] : {std::pair{-3, 0}, {150, 150}, {999, 205}}) {
    Progress().SetProgress(position);
    EXPECT_EQ(bar->value(), shown) << position;
  }
}

TEST_F(ProgressWindowTest, RefusesToClose) {
  QDialog* window = Progress().Window();
  window->show();
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_TRUE(window->isVisible());
  QTest::keyClick(window, Qt::Key_F4, Qt::AltModifier);
  EXPECT_TRUE(window->isVisible());
  // Only the program hides it.
  Progress().Hide();
  EXPECT_FALSE(window->isVisible());
}

// Without the main loop (as here) ending the application still ends the progress window's modal
// showing: a run over a data volume that is no archive reports the read failure and terminates.
TEST_F(ProgressWindowTest, AFailedRunEndsItsModalShowingAlsoWithoutTheMainLoop) {
  Folder("TF4");
  InstallDir = "C:\\TF4";
  QString message;
  auto watch = WhenModal([](QWidget* modal) { return modal->objectName() != "InstF3"; }, [&](QWidget* modal) {
    for (QLabel* label : modal->findChildren<QLabel*>()) message += label->text();
    for (QAbstractButton* button : modal->findChildren<QAbstractButton*>())
      if (button->text() == "OK") button->click();
  });
  InstF3->ShowModal();
  EXPECT_TRUE(watch->seen);
  EXPECT_FALSE(watch->left_open);
  EXPECT_TRUE(message.contains(Ru("Ошибка при чтении данных. Вероятно, испорчен файл setup.dat."))) << message.toStdString();
  EXPECT_TRUE(front_end_->Terminated());
  EXPECT_EQ(front_end_->ExitStatus(), 1);
  EXPECT_FALSE(Progress().Window()->isVisible());
  InstallDir.clear();
}

}  // namespace
}  // namespace corvina::qt::test
