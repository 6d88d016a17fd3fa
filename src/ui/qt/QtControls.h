// What the four Qt windows share: one IControl over any of their widgets (label, edit box, button,
// panel, progress bar), the design fonts, the bottom-line bevel, key preview, and the outer-frame
// geometry of a top-level window. The windows are laid out in fixed pixels as their designs give
// them, so nothing here uses Qt's layouts except where a window is resizable.
//
// Fonts: the designs name "Arial" and "MS Sans Serif" by their character height in pixels. Neither
// is shipped on Linux; Liberation Sans is metric-compatible with Arial (same advance widths), so a
// text that fits its label on Windows fits here too, and it has the Cyrillic glyphs. The families
// are given as a list so that a real Arial, where installed, still wins.
//
// Labels that size themselves: a label with auto-size takes the width of its text in its own font
// when its caption changes (the main window moves its folder field by that width); a word-wrapped
// label keeps its width and takes the height its wrapped text needs (the environment dialog's
// height formula reads it).
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QObject>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/AppServices.h"
#include "ui/Views.h"
#include "ui/qt/QtText.h"

class QKeyEvent;

namespace corvina::qt {

// A font of the designs: family "Arial" or "MS Sans Serif", character height in pixels.
QFont DesignFont(const char* family, int pixel_height, bool bold = false, bool italic = false);
// Registers the fallbacks of the design families with Qt's font matching (once per process).
void InstallFontSubstitutes();

QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

class QtControl : public IControl {
public:
  enum class Kind { Label, AutoSizeLabel, WrappingLabel, Edit, Button, Panel, ProgressBar };
  QtControl(QWidget* widget, Kind kind);

  std::string Caption() const override;
  void SetCaption(const std::string& text) override;
  bool Visible() const override;
  void SetVisible(bool visible) override;
  bool Enabled() const override;
  void SetEnabled(bool enabled) override;
  TBounds Bounds() const override;
  void SetBounds(const TBounds& bounds) override;
  TColor FontColor() const override { return font_color_; }
  void SetFontColor(TColor color) override;

  QWidget* Widget() const { return widget_; }

private:
  QWidget* widget_;
  Kind kind_;
  TColor font_color_ = clWindowText;
  // A label's caption as given (its widget shows it with Qt's line breaks); a panel's or progress
  // bar's caption, which these windows do not show.
  std::string caption_;
};

// A text with CR LF or lone CR line breaks as Qt breaks lines: with LF.
QString DisplayText(const std::string& ansi);

// A bevel of the "bottom line only" shape: a dark and a light line along its bottom edge.
class BottomLineBevel : public QWidget {
public:
  explicit BottomLineBevel(QWidget* parent) : QWidget(parent) {}

protected:
  void paintEvent(QPaintEvent* event) override;
};

// Key preview: key presses reach the handler before the control that has the focus. Installed on
// a window and each of its controls; an event that a control passes on to its window is seen only
// once (the window's own copy is handled only while no control of it has the focus). The handler
// returns true to swallow the key.
class KeyPreview : public QObject {
public:
  KeyPreview(QWidget* window, std::function<bool(QKeyEvent&)> handler);
  // Installs the preview on the window and on every widget below it.
  void InstallOnAll();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget* window_;
  std::function<bool(QKeyEvent&)> handler_;
};

// The Windows virtual-key code and shift state of a Qt key event (0 for keys without one), and
// the character a key press types in code page 1251 (0 for none; Esc is 27, Enter 13).
uint16_t VirtualKeyOf(const QKeyEvent& event);
uint8_t ShiftStateOf(const QKeyEvent& event);
char CharacterOf(const QKeyEvent& event);

// Runs a window's handler from a Qt event. An exception must not unwind through Qt's event loop
// (Qt cannot carry it and ends the program), so one that escapes a handler is reported the way the
// windowing library reports it, as an error message with the exception's text, and the program goes
// on with the next event.
void Guarded(const std::function<void()>& handler);

// The outer frame of a top-level window (its frame as the window system draws it; the client
// area alone while the window has no frame yet) and setting it, keeping the frame's thickness.
TBounds FrameBounds(const QWidget& window);
void SetFrameBounds(QWidget& window, const TBounds& bounds);
// The frame's extra width and height beyond the client area (0 before the window is shown).
QSize FrameExtra(const QWidget& window);
// Centres a top-level window on its screen's available area.
void CentreOnScreen(QWidget& window);

// What the four window views do alike over their dialog: the caption, the outer frame, the client
// height, hiding (a modal showing ends with mrCancel), minimising and enabling. A view derives from
// it with its interface, gives its dialog, and overrides what it does its own way.
template <class FormInterface>
class QtFormView : public FormInterface {
public:
  std::string Caption() const override { return FromQString(Dialog().windowTitle()); }
  void SetCaption(const std::string& text) override { Dialog().setWindowTitle(ToQString(text)); }
  TBounds Bounds() const override { return FrameBounds(Dialog()); }
  void SetBounds(const TBounds& bounds) override { SetFrameBounds(Dialog(), bounds); }
  int32_t ClientHeight() const override { return Dialog().height(); }
  void SetClientHeight(int32_t height) override { Dialog().resize(Dialog().width(), height); }
  void Hide() override {
    if (Dialog().isVisible()) Dialog().done(mrCancel);
  }
  void Minimize() override { Dialog().setWindowState(Dialog().windowState() | Qt::WindowMinimized); }
  void SetEnabled(bool enabled) override { Dialog().setEnabled(enabled); }

protected:
  virtual QDialog& Dialog() const = 0;
};

}  // namespace corvina::qt
