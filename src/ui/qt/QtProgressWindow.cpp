#include "ui/qt/QtProgressWindow.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "platform/AppServices.h"
#include "platform/CodePage.h"
#include "ui/InstF3.h"
#include "ui/qt/QtFrontEnd.h"
#include "ui/qt/QtText.h"

namespace corvina::qt {

class QtProgressWindowView::ProgressDialog : public QDialog {
public:
  explicit ProgressDialog(std::function<bool()> can_close) : can_close_(std::move(can_close)) {}

protected:
  void closeEvent(QCloseEvent* event) override {
    if (can_close_ && can_close_()) event->accept();
    else event->ignore();
  }
  // Esc would cancel a dialog; this one is not cancelled by the user.
  void reject() override {}

private:
  std::function<bool()> can_close_;
};

namespace {

QLabel* MakeLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName("Label1");
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setGeometry(16, 13, 0, 13);
  return label;
}

QProgressBar* MakeBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName("ProgressBar1");
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  bar->setGeometry(2, 37, 628, 16);
  return bar;
}

}  // namespace

QtProgressWindowView::QtProgressWindowView(TInstF3& form, QtFrontEnd& front_end)
    : form_(form),
      front_end_(front_end),
      window_(std::make_unique<ProgressDialog>([this] {
        bool can_close = true;
        form_.FormCloseQuery(can_close);
        return can_close;
      })),
      label1_(nullptr, QtControl::Kind::AutoSizeLabel),
      progress_bar1_(nullptr, QtControl::Kind::ProgressBar) {
  QDialog& window = *window_;
  window.setObjectName("InstF3");
  window.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  window.setFont(DesignFont("MS Sans Serif", 11));
  window.resize(632, 65);

  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QFrame(&window);
  panel->setObjectName("Panel1");
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(2);
  layout->addWidget(panel);

  label1_ = QtControl(MakeLabel(panel), QtControl::Kind::AutoSizeLabel);
  label1_.SetCaption(Utf8ToAnsi("Копирование файлов"));
  progress_bar1_ = QtControl(MakeBar(panel), QtControl::Kind::ProgressBar);
}

QtProgressWindowView::~QtProgressWindowView() { front_end_.Forget(this); }

QLabel* QtProgressWindowView::LabelWidget() const { return static_cast<QLabel*>(label1_.Widget()); }

QProgressBar* QtProgressWindowView::Bar() const { return static_cast<QProgressBar*>(progress_bar1_.Widget()); }

int32_t QtProgressWindowView::ShowModal() {
  // The activation: the run starts from inside the modal loop, once the window is shown. A run
  // that fails with an exception of its own has been reported by then; the window, which cannot
  // be closed, must not stay up with nothing left to end it, so the program ends.
  QTimer::singleShot(0, window_.get(), [this] {
    bool failed = true;
    Guarded([&] {
      form_.FormShow();
      failed = false;
    });
    if (failed) AppServices().Terminate(1);
  });
  return window_->exec();
}

void QtProgressWindowView::EndModal() { Hide(); }

void QtProgressWindowView::SetProgress(int32_t position) {
  // The bar shows a position beyond its ends at the nearer end.
  QProgressBar* bar = Bar();
  bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

void QtProgressWindowView::SetProgressMax(int32_t maximum) { Bar()->setMaximum(std::max(0, maximum)); }

}  // namespace corvina::qt
