// The progress window InstF3 drawn with Qt: a borderless window with a 632 x 65 client area filled
// by a raised panel (bevel width 2) holding Label1 at (16, 13) and ProgressBar1 at (2, 37),
// 628 x 16, which the install command moves to left 5 with the window's width less 10. The window
// refuses to close: the close request (Alt+F4, the window system's close) asks FormCloseQuery,
// which always refuses, and Esc does nothing.
//
// Showing it modally starts the installation: the activation handler TInstF3::FormShow runs from
// the window's own modal loop once the window is up, so the window is painted while the run works.
// The run ends the modal loop itself, by hiding the window or by ending the application; a run that
// fails with an exception of its own is reported and ends the program, since nothing else could
// close the window.
#pragma once

#include <QDialog>
#include <memory>

#include "ui/Views.h"
#include "ui/qt/QtControls.h"

class QLabel;
class QProgressBar;

namespace corvina::qt {

class QtFrontEnd;

class QtProgressWindowView : public QtFormView<IProgressWindowView> {
public:
  QtProgressWindowView(TInstF3& form, QtFrontEnd& front_end);
  ~QtProgressWindowView() override;

  int32_t ShowModal() override;

  IControl& Label1() override { return label1_; }
  IControl& ProgressBar1() override { return progress_bar1_; }
  void SetProgress(int32_t position) override;
  void SetProgressMax(int32_t maximum) override;

  // Ends the modal showing (the application is ending).
  void EndModal();

  QDialog* Window() const { return window_.get(); }
  QLabel* LabelWidget() const;
  QProgressBar* Bar() const;

private:
  QDialog& Dialog() const override { return *window_; }
  class ProgressDialog;

  TInstF3& form_;
  QtFrontEnd& front_end_;
  std::unique_ptr<QDialog> window_;
  QtControl label1_;
  QtControl progress_bar1_;
};

}  // namespace corvina::qt
