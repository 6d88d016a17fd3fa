// The text viewer InstF2 drawn with Qt: a resizable window of outer size 696 x 490 (at least
// 300 x 300) with a system menu and a maximise button, a read-only word-wrapped memo with a
// vertical scroll bar that fills it, and a bottom panel 46 pixels high whose OK button keeps its
// distance from the right edge. Enter presses OK (also from the memo), Esc goes to the window's key
// handler, which hides the viewer. The first opening centres the viewer; later openings of the same
// run keep the size and position the user left.
//
// The memo's lines are kept as the logic added them and put into the widget when the viewer is
// shown, so a long file costs one layout, not one per line.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "ui/Views.h"
#include "ui/qt/QtControls.h"

class QPlainTextEdit;
class QPushButton;

namespace corvina::qt {

class QtFrontEnd;

class QtTextViewerView : public QtFormView<ITextViewerView> {
public:
  QtTextViewerView(TInstF2& form, QtFrontEnd& front_end);
  ~QtTextViewerView() override;

  int32_t ShowModal() override;

  void MemoClear() override;
  void MemoAdd(const std::string& line) override;
  std::vector<std::string> MemoLines() const override { return lines_; }

  QDialog* Window() const { return window_.get(); }
  QPlainTextEdit* Memo1() const { return memo_; }
  QPushButton* Button1() const { return button1_; }
  QWidget* Panel1() const { return panel1_; }

private:
  QDialog& Dialog() const override { return *window_; }
  class ViewerDialog;
  class BottomPanel;
  bool PreviewKey(QKeyEvent& event);

  TInstF2& form_;
  QtFrontEnd& front_end_;
  std::unique_ptr<QDialog> window_;
  QPlainTextEdit* memo_ = nullptr;
  QWidget* panel1_ = nullptr;
  QPushButton* button1_ = nullptr;
  std::vector<std::string> lines_;
  bool memo_current_ = true;  // the widget shows lines_
  bool shown_before_ = false;
};

}  // namespace corvina::qt
