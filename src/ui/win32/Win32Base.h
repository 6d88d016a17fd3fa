// What the native Windows windows of the program share: text handed to the system as UTF-16 made
// from the program's code page 1251, the design layout in pixels at 96 dots per inch scaled to the
// system's DPI, the design fonts, labels and bevels that their window paints (as the class library's
// labels, which have no window of their own), controls that are child windows, and the form: a
// top-level window with its own modal loop, key preview and default button.
//
// Every window of the program goes through one message dispatch (DispatchOne), used by the main
// loop, by each modal loop and by ProcessMessages: a key for a form or one of its controls is shown
// to the form's key preview first, then to the dialog manager (Tab between controls, Enter for the
// default button, Esc for the cancelling one), then dispatched as usual.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The program's own headers come before the Windows headers, whose macros (MB_OK, IDOK, RGB,
// VK_F1 ...) would otherwise rename the program's constants of the same names; the values agree.
#include "platform/AppServices.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "ui/InstF1.h"
#include "ui/InstF2.h"
#include "ui/InstF3.h"
#include "ui/InstF4.h"
#include "ui/Views.h"

// clang-format off
#include "platform/win32/WindowsApi.h"
#include <commctrl.h>
// clang-format on

namespace corvina::win32ui {

class Win32FrontEnd;

// 1251 <-> UTF-16, whatever the system's own ANSI code page is.
std::wstring Wide(const std::string& ansi);
std::string Ansi(const std::wstring& wide);
// A UTF-8 literal of the program as UTF-16.
std::wstring WideUtf8(const char* utf8);

// The system's dots per inch (96 at 100 %): what a window has until the system tells it that its
// monitor has another. Design pixels to device pixels at a DPI and back.
int SystemDpi();
int Scale(int design, int dpi);
int Unscale(int device, int dpi);
// The DPI of the program's form that a window belongs to (the system's for other windows).
int DpiOf(HWND window);

class Form;

// A font of the designs by family ("Arial", "MS Sans Serif") and character height in design pixels,
// with the Cyrillic character set. Where the family is missing (no Arial on a bare Wine), a
// metric-compatible family with Cyrillic glyphs stands in.
struct FontSpec {
  const char* family;
  int height;
  bool bold = false;
  bool italic = false;
};
class Font {
public:
  Font(const FontSpec& font_spec, int dpi);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  HFONT Handle() const { return handle_; }
  const FontSpec& Requested() const { return spec_; }
  // The face the system was asked for (the design family or its stand-in).
  const std::wstring& Face() const { return face_; }
  // Makes the font again for another DPI (the old handle is gone afterwards).
  void SetDpi(int dpi);

private:
  FontSpec spec_;
  std::wstring face_;
  int dpi_ = 0;
  HFONT handle_ = nullptr;
};

// A text with lone LF or CR line breaks as the system's controls break lines: CR LF.
std::wstring ControlText(const std::string& ansi);

// A label drawn by its window. Auto-size labels take the width of their text when their caption
// changes; word-wrapped ones keep their width and take the height of the wrapped text. Transparent
// labels let what lies below show; the others fill their rectangle with the face colour.
class PaintedLabel : public IControl {
public:
  enum class Size { Fixed, AutoWidth, WrapHeight };
  PaintedLabel(const Form& owner, std::shared_ptr<Font> font, TBounds bounds, UINT alignment, bool transparent,
               Size size);

  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& text) override;
  bool Visible() const override { return visible_; }
  void SetVisible(bool visible) override;
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override;
  TBounds Bounds() const override { return bounds_; }
  void SetBounds(const TBounds& bounds) override;
  TColor FontColor() const override { return color_; }
  void SetFontColor(TColor color) override;

  const Font& LabelFont() const { return *font_; }
  Font& LabelFont() { return *font_; }
  bool Transparent() const { return transparent_; }
  UINT Alignment() const { return alignment_; }
  void Paint(HDC dc) const;

private:
  // The device rectangle in the owner's client area.
  RECT DeviceRect() const;
  void Invalidate() const;
  void Fit();

  const Form& owner_;
  std::shared_ptr<Font> font_;
  TBounds bounds_;
  UINT alignment_;
  bool transparent_;
  Size size_;
  std::string caption_;
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = clWindowText;
};

// A bevel of the "bottom line only" shape: a shadow line and a highlight line along its bottom edge.
struct BottomLineBevel {
  TBounds bounds;
  void Paint(HDC dc, int dpi) const;
};

// A child window as a control: edit box, button, progress bar. Bounds are design pixels in the
// parent's client area; the font colour is kept, since these controls draw in the system's colours.
class WindowControl : public IControl {
public:
  WindowControl() = default;
  explicit WindowControl(HWND handle) : handle_(handle) {}
  std::string Caption() const override;
  void SetCaption(const std::string& text) override;
  bool Visible() const override;
  void SetVisible(bool visible) override;
  bool Enabled() const override;
  void SetEnabled(bool enabled) override;
  TBounds Bounds() const override;
  void SetBounds(const TBounds& bounds) override;
  TColor FontColor() const override { return color_; }
  void SetFontColor(TColor color) override { color_ = color; }
  HWND Handle() const { return handle_; }

private:
  HWND handle_ = nullptr;
  TColor color_ = clWindowText;
};

// A panel that is only a region of its window (the bottom panels have no bevel): its bounds.
class RegionControl : public TControlState {
public:
  using TControlState::TControlState;
};

// Runs a window's handler from a window message. An exception must not unwind through the system's
// message dispatch, so one that escapes is reported as an error message with its text, as the class
// library reports it, and the program goes on with the next message. False when it failed.
bool Guarded(const std::function<void()>& handler);

// Hands one message of the queue to its window (key preview, dialog keys, dispatch).
void DispatchOne(MSG& message);

// The topmost shown and enabled window of the calling thread: while a form runs modal, that form
// (RunModal leaves the program's other windows disabled). Null when there is none.
HWND ActiveWindowOfThread();

// A top-level window of the program. The window is made hidden, with its client area in design
// pixels; the subclass adds its controls.
class Form {
public:
  struct Style {
    DWORD style;
    DWORD ex_style;
    int client_width;
    int client_height;
  };
  Form(Win32FrontEnd& front_end, const char* name, const Style& style, HWND owner);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  HWND Handle() const { return handle_; }
  const std::string& Name() const { return name_; }
  // The form a window belongs to (its top-level ancestor's), or null.
  static Form* Of(HWND window);

  // The DPI of the monitor the window is on, and design pixels to device pixels and back at it.
  int Dpi() const { return dpi_; }
  int Scale(int design) const { return win32ui::Scale(design, dpi_); }
  int Unscale(int device) const { return win32ui::Unscale(device, dpi_); }
  // The window moved to a monitor of another DPI (WM_DPICHANGED): the fonts are made again, the
  // child windows and the painted layout scale, and the window takes the rectangle the system
  // suggests (null: it keeps its place); a window of fixed size keeps its design client size.
  void ChangeDpi(int dpi, const RECT* suggested);

  std::string Caption() const;
  void SetCaption(const std::string& text);
  // The outer frame in design pixels, and setting it.
  TBounds FrameBounds() const;
  void SetFrameBounds(const TBounds& bounds);
  int ClientWidth() const;   // design pixels
  int ClientHeight() const;  // design pixels
  void SetClientSize(int width, int height);
  void CentreOnScreen();
  bool IsShown() const { return IsWindowVisible(handle_) != FALSE; }

  // Shows the window modally: the other windows of the program are disabled, and its loop runs
  // until EndModal (or, for a form that ends with the program, until the application is
  // terminated). Returns the modal result (mrCancel when terminated).
  int32_t RunModal();
  void EndModal(int32_t result);
  bool InModalLoop() const { return in_modal_; }

  // The default button, pressed by Enter wherever the focus is not on another button.
  void SetDefaultButton(HWND button) { default_button_ = button; }
  HWND DefaultButton() const { return default_button_; }

  // Key preview and the dialog keys; true when the message was handled.
  bool PreTranslate(MSG& message);

  // What the form paints itself: labels in their order (later ones over earlier ones) and bevels.
  PaintedLabel& AddLabel(std::shared_ptr<Font> font, TBounds bounds, UINT alignment, bool transparent,
                         PaintedLabel::Size size = PaintedLabel::Size::Fixed);
  void AddBevel(TBounds bounds) { bevels_.push_back({bounds}); }
  // Moves a child window to design bounds.
  void PlaceChild(HWND child, const TBounds& bounds);
  // A child window at design bounds with the form's font.
  HWND AddChild(const wchar_t* window_class, const std::wstring& text, DWORD style, DWORD ex_style, TBounds bounds,
                int id);
  const Font& FormFont() const { return *font_; }
  std::shared_ptr<Font> SharedFont() const { return font_; }

protected:
  // The window's own handling; the default is the system's.
  virtual LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
  // Called with the window shown, inside RunModal before its loop starts.
  virtual void OnModalShown() {}
  // Whether the modal loop ends when the application is terminated.
  virtual bool EndsWithApplication() const { return true; }
  // Key preview: a WM_KEYDOWN or WM_CHAR for the form or a control of it; true swallows it.
  virtual bool PreviewKey(const MSG& message) {
    (void)message;
    return false;
  }
  // After a change of DPI, for layouts the form computes itself (the child windows have been
  // scaled in proportion, the fonts made again).
  virtual void OnDpiChanged() {}
  // A button of the form was pressed (its control id).
  virtual void OnCommand(int id, HWND control) {
    (void)id;
    (void)control;
  }

  Win32FrontEnd& front_end_;

private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void Paint();

  std::string name_;
  HWND handle_ = nullptr;
  int dpi_;
  std::shared_ptr<Font> font_;
  std::vector<std::unique_ptr<PaintedLabel>> labels_;
  std::vector<BottomLineBevel> bevels_;
  // Where the child windows were put in design pixels (AddChild, PlaceChild).
  std::map<HWND, TBounds> design_bounds_;
  HWND default_button_ = nullptr;
  bool in_modal_ = false;
  int32_t modal_result_ = mrNone;
};

}  // namespace corvina::win32ui
