// Answers the next modal dialog for a test. Call it BEFORE the code that opens the dialog: a
// timer polls for the active modal widget (or active window), records its caption, text and button
// texts, runs the test's inspection on it, then clicks the button whose text (after removing '&')
// equals the one asked for. When no button is named Esc is sent instead; when the inspection has
// already closed the dialog nothing more is done. A dialog that never shows, or
// has no such button, is recorded as not answered and closed with reject() so the test never hangs.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

namespace corvina::qt::test {

struct ModalRecord {
  bool seen = false;      // a modal widget showed
  bool answered = false;  // the button asked for was found and clicked (or Esc sent)
  QString caption;
  QString text;           // the texts of its labels, one per line, in widget order
  QStringList buttons;    // the texts of its visible buttons, in widget order
  bool has_icon = false;  // some label shows a pixmap
};

inline QWidget* ActiveModal() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activePopupWidget();
}

inline QString WithoutAccelerator(QString text) { return text.remove(QLatin1Char('&')); }

inline void RecordWidget(QWidget* widget, ModalRecord& record) {
  record.seen = true;
  record.caption = widget->windowTitle();
  QStringList texts;
  for (QLabel* label : widget->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(widget)) continue;
    if (!label->pixmap().isNull()) record.has_icon = true;
    if (!label->text().isEmpty()) texts << label->text();
  }
  record.text = texts.join(QLatin1Char('\n'));
  record.buttons.clear();
  for (QAbstractButton* button : widget->findChildren<QAbstractButton*>()) {
    if (button->isVisibleTo(widget) && !button->text().isEmpty()) record.buttons << WithoutAccelerator(button->text());
  }
}

// The pending answer: reads as the record (answer->seen, answer->caption ...). Leaving its scope
// stops the timer, so an answer that found no dialog cannot answer a later test's dialog.
class [[nodiscard]] ModalAnswer {
public:
  ModalAnswer(std::shared_ptr<ModalRecord> record, QTimer* timer) : record_(std::move(record)), timer_(timer) {}
  ModalAnswer(ModalAnswer&& other) noexcept = default;
  ModalAnswer& operator=(ModalAnswer&& other) noexcept {
    if (this != &other) {
      Stop();
      record_ = std::move(other.record_);
      timer_ = std::move(other.timer_);
    }
    return *this;
  }
  ModalAnswer(const ModalAnswer&) = delete;
  ModalAnswer& operator=(const ModalAnswer&) = delete;
  ~ModalAnswer() { Stop(); }

  const ModalRecord* operator->() const { return record_.get(); }
  const ModalRecord& operator*() const { return *record_; }
  // Stops waiting for the dialog.
  void Stop() {
    if (timer_) {
      timer_->stop();
      timer_->deleteLater();
      timer_.clear();
    }
  }

private:
  std::shared_ptr<ModalRecord> record_;
  QPointer<QTimer> timer_;
};

// Schedules the answer. `inspect`, if given, runs on the dialog before the click (a test may look
// at or fill its fields there, or answer it itself). The result reads as the record, filled in
// when the dialog was seen.
[[nodiscard]] inline ModalAnswer AnswerNextModal(const QString& button_text, std::function<void(QWidget*)> inspect = {},
                                   int timeout_ms = 5000) {
  auto record = std::make_shared<ModalRecord>();
  auto* timer = new QTimer(QApplication::instance());
  auto waited = std::make_shared<int>(0);
  constexpr int kPollMs = 20;
  timer->setInterval(kPollMs);
  QObject::connect(timer, &QTimer::timeout, timer, [=]() {
    QWidget* modal = ActiveModal();
    *waited += kPollMs;
    if (modal == nullptr || !modal->isVisible()) {
      if (*waited >= timeout_ms) {
        timer->stop();
        timer->deleteLater();
      }
      return;
    }
    timer->stop();
    timer->deleteLater();
    RecordWidget(modal, *record);
    const QPointer<QWidget> alive(modal);
    if (inspect) inspect(modal);
    if (!alive || !modal->isVisible()) {  // the inspection answered it already
      record->answered = true;
      return;
    }
    if (button_text.isEmpty()) {
      QTest::keyClick(modal, Qt::Key_Escape);
      record->answered = true;
      return;
    }
    for (QAbstractButton* button : modal->findChildren<QAbstractButton*>()) {
      if (button->isVisibleTo(modal) && WithoutAccelerator(button->text()) == button_text) {
        record->answered = true;
        button->click();
        return;
      }
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    else modal->close();
  });
  timer->start();
  return ModalAnswer(record, timer);
}

}  // namespace corvina::qt::test
