/*
 * Shared helpers for the Qt windows: design fonts with fallback families, conversion between
 * TColor and QColor, and QtControl, which maps IControl calls onto one widget according to its
 * Kind. Captions go in and out as ANSI strings through ToQString and FromQString. Labels keep the
 * caption as given, while their widgets show it with CR breaks turned into LF. KeyPreview filters
 * key presses before the focused control and runs the handler through Guarded, which turns
 * escaping exceptions into error messages. The frame helpers derive the frame's thickness from
 * frameGeometry minus geometry and count it as zero before the native window exists.
 */
#include "ui/qt/QtControls.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStringList>

#include "platform/AppServices.h"
#include "ui/qt/QtText.h"

namespace corvina::qt {

namespace {

// Where each design family is looked for, in order.
QStringList FamiliesFor(const char* family) {
  const QString name = QString::fromLatin1(family);
  // E.g. "Arial" is looked for as Arial, then Liberation Sans, then DejaVu Sans; an unlisted name
  // gets the same two fallbacks after itself.
  if (name == QLatin1String("Arial")) return {"Arial", "Liberation Sans", "DejaVu Sans"};
  if (name == QLatin1String("MS Sans Serif"))
    return {"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "DejaVu Sans"};
  return {name, "Liberation Sans", "DejaVu Sans"};
}

}  // namespace

void InstallFontSubstitutes() {
  static bool installed = false;
  // The static flag turns later calls into no-ops.
  if (installed) return;
  installed = true;
  for (const char* family : {"Arial", "MS Sans Serif"}) {
    QStringList fallbacks = FamiliesFor(family);
    // The first entry is the family itself, so only the rest are registered as its substitutes.
    fallbacks.removeFirst();
    QFont::insertSubstitutions(QString::fromLatin1(family), fallbacks);
  }
}

QFont DesignFont(const char* family, int pixel_height, bool bold, bool italic) {
  QFont font;
  // The list order is the order of preference, so an installed design family wins.
  font.setFamilies(FamiliesFor(family));
  font.setPixelSize(pixel_height);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

QColor ToQColor(TColor color) {
  // TColor keeps red in the low byte, then green, then blue; e.g. 0x0000FF becomes QColor(255, 0,
  // 0).
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

TColor FromQColor(const QColor& color) {
  return RGB(static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
             static_cast<uint8_t>(color.blue()));
}

QtControl::QtControl(QWidget* widget, Kind kind) : widget_(widget), kind_(kind) {}

QString DisplayText(const std::string& ansi) {
  QString text = ToQString(ansi);
  // CR LF is replaced first so that it does not become two line breaks.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

std::string QtControl::Caption() const {
  switch (kind_) {
    // Edit boxes and buttons are read back from their widgets, so a user's typing is seen; other
    // kinds return the stored caption_.
    case Kind::Edit: return FromQString(static_cast<QLineEdit*>(widget_)->text());
    case Kind::Button: return FromQString(static_cast<QPushButton*>(widget_)->text());
    default: return caption_;
  }
}

void QtControl::SetCaption(const std::string& text) {
  caption_ = text;
  // Edit boxes and buttons get the text unchanged; labels get it with CR breaks turned into LF.
  const QString shown = kind_ == Kind::Edit || kind_ == Kind::Button ? ToQString(text) : DisplayText(text);
  switch (kind_) {
    case Kind::Label: static_cast<QLabel*>(widget_)->setText(shown); break;
    case Kind::AutoSizeLabel: {
      auto* label = static_cast<QLabel*>(widget_);
      label->setText(shown);
      // Only the width follows the text, measured as one line in the label's own font; the height
      // is kept.
      label->resize(label->fontMetrics().horizontalAdvance(shown), label->height());
      break;
    }
    case Kind::WrappingLabel: {
      auto* label = static_cast<QLabel*>(widget_);
      label->setText(shown);
      // The height is the wrapped text's at the current width; an empty caption keeps one line's
      // height so the label does not shrink to nothing.
      const int needed = shown.isEmpty() ? label->fontMetrics().height() : label->heightForWidth(label->width());
      label->resize(label->width(), needed);
      break;
    }
    case Kind::Edit: static_cast<QLineEdit*>(widget_)->setText(shown); break;
    case Kind::Button: static_cast<QPushButton*>(widget_)->setText(shown); break;
    case Kind::Panel:
    // Panels and progress bars only keep the caption.
    case Kind::ProgressBar: break;
  }
}

// isHidden reflects the widget's own state, so a control counts as visible while its window is not
// yet shown.
bool QtControl::Visible() const { return !widget_->isHidden(); }

void QtControl::SetVisible(bool visible) { widget_->setVisible(visible); }

// Enabled relative to its window: a disabled window leaves its controls reporting enabled.
bool QtControl::Enabled() const { return widget_->isEnabledTo(widget_->window()); }

void QtControl::SetEnabled(bool enabled) { widget_->setEnabled(enabled); }

TBounds QtControl::Bounds() const {
  const QRect r = widget_->geometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

void QtControl::SetBounds(const TBounds& bounds) {
  widget_->setGeometry(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
}

void QtControl::SetFontColor(TColor color) {
  font_color_ = color;
  QPalette palette = widget_->palette();
  const QColor shown = ToQColor(color);
  // All three roles are set so that labels, edit text and button text all take the colour.
  palette.setColor(QPalette::WindowText, shown);
  palette.setColor(QPalette::Text, shown);
  palette.setColor(QPalette::ButtonText, shown);
  widget_->setPalette(palette);
}

void BottomLineBevel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Height 10 draws the dark line on row 8 and the light one on row 9.
  const int y = height() - 2;
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawLine(0, y, width() - 1, y);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(0, y + 1, width() - 1, y + 1);
}

KeyPreview::KeyPreview(QWidget* window, std::function<bool(QKeyEvent&)> handler)
    : QObject(window), window_(window), handler_(std::move(handler)) {}

void KeyPreview::InstallOnAll() {
  window_->installEventFilter(this);
  // Only widgets existing at this call get the filter; widgets added later are not seen.
  for (QWidget* child : window_->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool KeyPreview::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  if (watched == window_) {
    // A key a control did not take comes on to its window: it was seen at the control already.
    QWidget* focus = window_->focusWidget();
    if (focus != nullptr && focus != window_) return false;
  }
  // If the handler throws, Guarded reports it and the key stays swallowed.
  bool swallowed = true;
  Guarded([&] { swallowed = handler_(*static_cast<QKeyEvent*>(event)); });
  return swallowed;
}

uint16_t VirtualKeyOf(const QKeyEvent& event) {
  const int key = event.key();
  // F1 gives 0x70 and F3 0x72; letter and digit key codes in Qt already equal their virtual-key
  // codes.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<uint16_t>(0x70 + (key - Qt::Key_F1));
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
    return static_cast<uint16_t>(key);
  switch (key) {
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    default: return 0;
  }
}

uint8_t ShiftStateOf(const QKeyEvent& event) {
  uint8_t shift = 0;
  // Bits: 1 Shift, 2 Alt, 4 Ctrl; Ctrl+Shift gives 5.
  if (event.modifiers() & Qt::ShiftModifier) shift |= 1;
  if (event.modifiers() & Qt::AltModifier) shift |= 2;
  if (event.modifiers() & Qt::ControlModifier) shift |= 4;
  return shift;
}

char CharacterOf(const QKeyEvent& event) {
  // Esc and Enter get their codes whatever text the event carries.
  if (event.key() == Qt::Key_Escape) return 27;
  if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) return 13;
  const QString text = event.text();
  // No text, several characters, or a character that does not convert to one byte gives 0.
  if (text.size() != 1) return 0;
  const std::string ansi = FromQString(text);
  return ansi.size() == 1 ? ansi[0] : 0;
}

void Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    // Only std::exception and its subclasses are caught here.
    AppServices().MessageDlg(e.what(), MsgDlgType::mtError, {MsgDlgBtn::mbOK});
  }
}

QSize FrameExtra(const QWidget& window) {
  // Before the native window exists there is no frame, so the extra is 0 by 0.
  if (!window.testAttribute(Qt::WA_WState_Created)) return {0, 0};
  const QSize extra = window.frameGeometry().size() - window.geometry().size();
  return {std::max(0, extra.width()), std::max(0, extra.height())};
}

TBounds FrameBounds(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  const QSize extra = FrameExtra(window);
  // The position is the frame's; the size is the client size plus the frame thickness.
  return {frame.x(), frame.y(), window.width() + extra.width(), window.height() + extra.height()};
}

void SetFrameBounds(QWidget& window, const TBounds& bounds) {
  const QSize extra = FrameExtra(window);
  // E.g. bounds 400x300 with an extra 8x31 give a client of 392x269, never below zero.
  const QSize client(std::max(0, bounds.Width - extra.width()), std::max(0, bounds.Height - extra.height()));
  window.move(bounds.Left, bounds.Top);
  // A fixed-size window is given the new size as its fixed size; a plain resize would stay within
  // its equal minimum and maximum.
  if (window.minimumSize() == window.maximumSize()) window.setFixedSize(client);
  else window.resize(client);
}

void CentreOnScreen(QWidget& window) {
  QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QSize outer = window.size() + FrameExtra(window);
  // With an available area of 1920x1040 at (0, 0) and an outer size of 400x300, the window moves
  // to (760, 370).
  window.move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
}

}  // namespace corvina::qt
