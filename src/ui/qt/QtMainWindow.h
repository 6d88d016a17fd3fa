// The main window InstF1 drawn with Qt: a fixed 632 x 248 client area in a dialog frame with only
// the system menu and the minimise button, centred, every control at its design position, size,
// font and colour (the titles with their grey shadow 2 px right and 1 px down, which start-up
// colours dark blue), Timer1 as a QTimer, key preview for F1 and Esc, the install button focused
// and the default for Enter. Each widget's object name is its designer name.
//
// The window is a QDialog because only a dialog gives a default button that Enter presses from
// the folder field; its own Esc and close handling are replaced: Esc goes through key preview to
// FormKeyPress, and the title bar's close button asks TInstF1::Close, whose close question decides.
#pragma once

#include <QDialog>
#include <QTimer>
#include <array>
#include <memory>

#include "ui/Views.h"
#include "ui/qt/QtControls.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvina::qt {

class QtFrontEnd;

class QtMainWindowView : public QtFormView<IMainWindowView> {
public:
  QtMainWindowView(TInstF1& form, QtFrontEnd& front_end);
  ~QtMainWindowView() override;

  // IFormView
  void SetClientHeight(int32_t height) override;
  int32_t ShowModal() override;
  void Hide() override;

  // IMainWindowView
  IControl& Control(MainControl id) override { return *controls_[static_cast<size_t>(id)]; }
  ITimerView& Timer1() override { return timer1_; }
  void Show() override;

  QDialog* Window() const { return window_.get(); }
  QWidget* Widget(MainControl id) const { return controls_[static_cast<size_t>(id)]->Widget(); }
  QWidget* Bevel(int number) const { return number == 1 ? bevel1_ : bevel2_; }

private:
  QDialog& Dialog() const override { return *window_; }
  class MainDialog;
  class Timer : public ITimerView {
  public:
    bool Enabled() const override { return timer_.isActive(); }
    void SetEnabled(bool enabled) override;
    int32_t Interval() const override { return timer_.interval(); }
    QTimer timer_;
  };

  bool PreviewKey(QKeyEvent& event);

  TInstF1& form_;
  QtFrontEnd& front_end_;
  std::unique_ptr<QDialog> window_;
  std::array<std::unique_ptr<QtControl>, 12> controls_;
  QWidget* bevel1_ = nullptr;
  QWidget* bevel2_ = nullptr;
  Timer timer1_;
  bool shown_before_ = false;
};

}  // namespace corvina::qt
