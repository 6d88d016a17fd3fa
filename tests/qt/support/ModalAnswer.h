// Answers the next modal dialog for a test. Call it BEFORE the code that opens the dialog: a
// timer polls for the active modal widget (or active window), records its caption, text and button
// texts, then clicks the button whose text (after removing '&') equals the one asked for. When no
// button is named the dialog is only recorded and Esc is sent to it. A dialog that never shows, or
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

// Schedules the answer. `inspect`, if given, runs on the dialog before the click (a test may look
// at or fill its fields there). Returns the record, filled in when the dialog was seen.
inline std::shared_ptr<ModalRecord> AnswerNextModal(const QString& button_text,
                                                    std::function<void(QWidget*)> inspect = {},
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
    if (inspect) inspect(modal);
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
  return record;
}

}  // namespace corvina::qt::test
