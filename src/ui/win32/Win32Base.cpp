/*
 * Provides the Win32 base for the program's windows: text conversion between the program's code
 * page and wide text, scaling between 96-DPI design pixels and device pixels, font choice, labels
 * painted by their form, wrappers for child controls, and the Form window class. A Form stores
 * itself in its window's user data when the window is created, and WindowProc routes each message
 * through Handle to the form's virtual hooks. RunModal pumps messages through DispatchOne, which
 * lets the owning form preview keys in PreTranslate before normal dispatch; EndModal sets the
 * result and wakes the loop. Event handlers run through Guarded, which shows any std::exception in
 * an error box.
 */
#include "ui/win32/Win32Base.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "platform/CodePage.h"
#include "ui/win32/Win32FrontEnd.h"

namespace corvina::win32ui {

// Goes through UTF-16; wchar_t is 16 bits on Windows, so each code unit is copied as it is.
std::wstring Wide(const std::string& ansi) {
  const std::u16string text = AnsiToUtf16(ansi);
  return std::wstring(text.begin(), text.end());
}

// The inverse of Wide: the wide text is taken as UTF-16 and converted to the program's code page.
std::string Ansi(const std::wstring& wide) { return Utf16ToAnsi(std::u16string(wide.begin(), wide.end())); }

// Done in two steps: UTF-8 to the program's code page, then to wide text.
std::wstring WideUtf8(const char* utf8) { return Wide(Utf8ToAnsi(utf8)); }

// Measured once, on the first call; 96 is used when the screen device context is unavailable or
// reports no positive value.
int SystemDpi() {
  static const int dpi = [] {
    HDC screen = GetDC(nullptr);
    const int value = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return value > 0 ? value : 96;
  }();
  return dpi;
}

// Rounds to nearest through MulDiv. For example, design 11 at 144 DPI gives 16.5, which becomes
// 17; Unscale(17, 144) gives 11.33, which becomes 11.
int Scale(int design, int dpi) { return MulDiv(design, dpi, 96); }
int Unscale(int device, int dpi) { return MulDiv(device, 96, dpi); }

// A window inside a Form takes the form's current DPI; any other window takes the system DPI.
int DpiOf(HWND window) {
  const Form* form = Form::Of(window);
  return form != nullptr ? form->Dpi() : SystemDpi();
}

namespace {

// The DPI of the monitor a window is on, where the system can tell (Windows 10 1607 and later).
int WindowDpi(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  // Looked up at run time, so the program still starts where user32 lacks the function; a null
  // pointer, or a zero answer, falls back to the system DPI.
  static const auto get_dpi_for_window = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const int dpi = get_dpi_for_window != nullptr ? static_cast<int>(get_dpi_for_window(window)) : 0;
  return dpi > 0 ? dpi : SystemDpi();
}

}  // namespace

namespace {

// Sets the flag at the first match and returns 0 so the enumeration stops there.
int CALLBACK FoundFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

// Whether the system has the family with Cyrillic glyphs.
bool HasCyrillicFamily(const std::wstring& face) {
  // The query names RUSSIAN_CHARSET, so only families with a Cyrillic character set match; at most
  // LF_FACESIZE - 1 characters are copied, so the zeroed struct keeps its terminator.
  LOGFONTW query{};
  query.lfCharSet = RUSSIAN_CHARSET;
  face.copy(query.lfFaceName, LF_FACESIZE - 1);
  bool found = false;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &query, FoundFamily, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

// The design family, or the first stand-in the system has. Liberation Sans has Arial's advance
// widths, so a text that fits its label in Arial fits in it too. It is the last stand-in for
// MS Sans Serif, though: Wine's text shaping fails in multi-line edit boxes with it (the viewer's
// memo), so DejaVu Sans comes first there.
std::wstring FaceFor(const char* family) {
  // Cached by family name for the whole process, so the font enumeration runs once per family.
  static std::map<std::string, std::wstring> chosen;
  if (auto known = chosen.find(family); known != chosen.end()) return known->second;
  const std::string name = family;
  std::vector<std::wstring> candidates;
  if (name == "MS Sans Serif")
    candidates = {L"MS Sans Serif", L"Microsoft Sans Serif", L"Tahoma", L"DejaVu Sans", L"Arial", L"Liberation Sans"};
  else
    candidates = {Wide(name), L"Arial", L"Liberation Sans", L"DejaVu Sans"};
  // When no candidate is found, the first one (the design family) is kept and passed to
  // CreateFontW as it is.
  std::wstring face = candidates.front();
  for (const std::wstring& candidate : candidates) {
    if (HasCyrillicFamily(candidate)) {
      face = candidate;
      break;
    }
  }
  chosen[name] = face;
  return face;
}

}  // namespace

// The face is chosen before SetDpi creates the first handle.
Font::Font(const FontSpec& font_spec, int dpi) : spec_(font_spec), face_(FaceFor(font_spec.family)) { SetDpi(dpi); }

// Reuses the handle when the DPI is unchanged. The negative height asks GDI for a character height
// rather than a cell height; for example, 11 at 120 DPI gives -14.
void Font::SetDpi(int dpi) {
  if (dpi == dpi_ && handle_ != nullptr) return;
  if (handle_ != nullptr) DeleteObject(handle_);
  dpi_ = dpi;
  handle_ = CreateFontW(-Scale(spec_.height, dpi), 0, 0, 0, spec_.bold ? FW_BOLD : FW_NORMAL, spec_.italic ? TRUE : FALSE,
                        FALSE, FALSE, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, face_.c_str());
}

Font::~Font() {
  if (handle_ != nullptr) DeleteObject(handle_);
}

// Edit controls and DrawText break lines at CR LF, so a CR LF pair is kept and a lone CR or LF
// becomes CR LF. For example, "a\nb\r\rc" becomes "a\r\nb\r\n\r\nc".
std::wstring ControlText(const std::string& ansi) {
  const std::wstring text = Wide(ansi);
  std::wstring shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
      shown += L"\r\n";
      ++i;
    } else if (c == L'\r' || c == L'\n') {
      shown += L"\r\n";
    } else {
      shown += c;
    }
  }
  return shown;
}

namespace {

// Scales the corners rather than the size, so controls that touch in design pixels still touch
// after rounding.
RECT DeviceRectOf(const TBounds& b, int dpi) {
  return {Scale(b.Left, dpi), Scale(b.Top, dpi), Scale(b.Left + b.Width, dpi), Scale(b.Top + b.Height, dpi)};
}

// The size of a text in a font, as DrawText lays it out (width 0 measures one line per break).
SIZE MeasureText(HFONT font, const std::wstring& text, UINT flags, int wrap_width) {
  // Measures on the screen device context. An empty text would measure zero high, so it takes the
  // font's line height instead.
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, wrap_width, 0};
  if (text.empty()) {
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    r.bottom = metrics.tmHeight;
  } else {
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags | DT_CALCRECT);
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return {r.right - r.left, r.bottom - r.top};
}

// The & character is drawn as it is, not as an accelerator prefix, and tabs are expanded.
constexpr UINT kLabelFlags = DT_NOPREFIX | DT_EXPANDTABS;

}  // namespace

// Keeps a reference to its owner, so the Form must outlive the label; the font is shared with
// whoever else holds it.
PaintedLabel::PaintedLabel(const Form& owner, std::shared_ptr<Font> font, TBounds bounds, UINT alignment, bool transparent,
                           Size size)
    : owner_(owner), font_(std::move(font)), bounds_(bounds), alignment_(alignment), transparent_(transparent),
      size_(size) {}

// Recomputed from the design bounds at the owner's current DPI, so the label follows DPI changes
// without being stored again.
RECT PaintedLabel::DeviceRect() const { return DeviceRectOf(bounds_, owner_.Dpi()); }

// Erasing is requested so that the background is repainted where the text was.
void PaintedLabel::Invalidate() const {
  const RECT r = DeviceRect();
  InvalidateRect(owner_.Handle(), &r, TRUE);
}

// AutoWidth sets the width to the widest line and the height to at least one line. WrapHeight
// keeps the width and sets the height to the wrapped text. Any other size leaves the bounds alone.
void PaintedLabel::Fit() {
  const std::wstring text = ControlText(caption_);
  if (size_ == Size::AutoWidth) {
    bounds_.Width = owner_.Unscale(MeasureText(font_->Handle(), text, kLabelFlags, 0).cx);
    // A label sized to a text also needs its line height.
    bounds_.Height = std::max(bounds_.Height, owner_.Unscale(MeasureText(font_->Handle(), L"", 0, 0).cy));
  } else if (size_ == Size::WrapHeight) {
    const SIZE s = MeasureText(font_->Handle(), text, kLabelFlags | DT_WORDBREAK, owner_.Scale(bounds_.Width));
    // Rounded up, so that the last line is never cut off in design pixels.
    bounds_.Height = (s.cy * 96 + owner_.Dpi() - 1) / owner_.Dpi();
  }
}

// The old area is invalidated before the change and the new one after it, because Fit may change
// the bounds.
void PaintedLabel::SetCaption(const std::string& text) {
  Invalidate();
  caption_ = text;
  Fit();
  Invalidate();
}

void PaintedLabel::SetVisible(bool visible) {
  visible_ = visible;
  Invalidate();
}

void PaintedLabel::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Invalidate();
}

void PaintedLabel::SetBounds(const TBounds& bounds) {
  Invalidate();
  bounds_ = bounds;
  Invalidate();
}

void PaintedLabel::SetFontColor(TColor color) {
  color_ = color;
  Invalidate();
}

// A hidden label draws nothing. An opaque label first fills its rectangle with the button-face
// colour, and a disabled one is drawn in the grey-text colour. Word breaking applies only to
// WrapHeight, matching how Fit measured the text.
void PaintedLabel::Paint(HDC dc) const {
  if (!visible_) return;
  RECT r = DeviceRect();
  if (!transparent_) FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ old = SelectObject(dc, font_->Handle());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, enabled_ ? static_cast<COLORREF>(color_) : GetSysColor(COLOR_GRAYTEXT));
  const std::wstring text = ControlText(caption_);
  const UINT flags = kLabelFlags | alignment_ | (size_ == Size::WrapHeight ? DT_WORDBREAK : 0);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags);
  SelectObject(dc, old);
}

// Draws a shadow line above a highlight line along the bottom edge, each at least one device pixel
// high. At 192 DPI each line is 2 pixels, so the shadow fills bottom-4 to bottom-2.
void BottomLineBevel::Paint(HDC dc, int dpi) const {
  const RECT r = DeviceRectOf(bounds, dpi);
  const int line = std::max(1, Scale(1, dpi));
  RECT shadow{r.left, r.bottom - 2 * line, r.right, r.bottom - line};
  RECT light{r.left, r.bottom - line, r.right, r.bottom};
  FillRect(dc, &shadow, GetSysColorBrush(COLOR_BTNSHADOW));
  FillRect(dc, &light, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
}

// The buffer has room for the terminator, then is shrunk to the count that GetWindowTextW actually
// copied.
std::string WindowControl::Caption() const {
  const int length = GetWindowTextLengthW(handle_);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(handle_, text.data(), length + 1)));
  return Ansi(text);
}

void WindowControl::SetCaption(const std::string& text) { SetWindowTextW(handle_, ControlText(text).c_str()); }

// Reads only the control's own style bit, so a control inside a hidden parent still reports
// visible.
bool WindowControl::Visible() const { return (GetWindowLongW(handle_, GWL_STYLE) & WS_VISIBLE) != 0; }

// SW_SHOWNA shows the control without activating it.
void WindowControl::SetVisible(bool visible) { ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE); }

bool WindowControl::Enabled() const { return (GetWindowLongW(handle_, GWL_STYLE) & WS_DISABLED) == 0; }

void WindowControl::SetEnabled(bool enabled) { EnableWindow(handle_, enabled ? TRUE : FALSE); }

// The screen rectangle is mapped into the parent's client coordinates, then converted to design
// pixels at the DPI of the control's form.
TBounds WindowControl::Bounds() const {
  RECT r{};
  GetWindowRect(handle_, &r);
  MapWindowPoints(nullptr, GetParent(handle_), reinterpret_cast<POINT*>(&r), 2);
  const int dpi = DpiOf(handle_);
  return {Unscale(r.left, dpi), Unscale(r.top, dpi), Unscale(r.right - r.left, dpi), Unscale(r.bottom - r.top, dpi)};
}

// Inside a Form, placement goes through PlaceChild so the design bounds are recorded for later DPI
// changes; outside one, the system DPI is used.
void WindowControl::SetBounds(const TBounds& b) {
  if (Form* form = Form::Of(handle_); form != nullptr) {
    form->PlaceChild(handle_, b);
  } else {
    const int dpi = SystemDpi();
    MoveWindow(handle_, Scale(b.Left, dpi), Scale(b.Top, dpi), Scale(b.Width, dpi), Scale(b.Height, dpi), TRUE);
  }
}

// Only std::exception is caught; anything else propagates. The return value tells the caller
// whether the handler finished.
bool Guarded(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& e) {
    AppServices().MessageDlg(e.what(), MsgDlgType::mtError, {MsgDlgBtn::mbOK});
    return false;
  }
}

// The form gets the first look at each message; a message it consumes is neither translated nor
// dispatched.
void DispatchOne(MSG& message) {
  if (message.hwnd != nullptr) {
    if (Form* form = Form::Of(message.hwnd); form != nullptr && form->PreTranslate(message)) return;
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

// Returns the first visible, enabled top-level window of this thread in enumeration order, or null
// when there is none.
HWND ActiveWindowOfThread() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM result) -> BOOL {
        if (IsWindowVisible(window) && IsWindowEnabled(window)) {
          *reinterpret_cast<HWND*>(result) = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

namespace {

// Form::Of compares window class names against this one to recognise the program's forms.
constexpr wchar_t kFormClass[] = L"CorvinaForm";

}  // namespace

// Starts at the system DPI with an 11-pixel MS Sans Serif font; the constructor corrects the DPI
// afterwards when the monitor's differs.
Form::Form(Win32FrontEnd& front_end, const char* name, const Style& style, HWND owner)
    : front_end_(front_end), name_(name), dpi_(SystemDpi()),
      font_(std::make_shared<Font>(FontSpec{"MS Sans Serif", 11}, dpi_)) {
  // Registered once per process. A failed registration is not reported here; CreateWindowExW then
  // fails and the constructor throws.
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_DBLCLKS;
    window_class.lpfnWndProc = WindowProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    if (window_class.hIcon == nullptr) window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kFormClass;
    return RegisterClassExW(&window_class) != 0;
  }();
  (void)registered;
  // The style's client size is scaled, then grown by the frame that the style adds, to give the
  // outer size.
  RECT r{0, 0, Scale(style.client_width), Scale(style.client_height)};
  AdjustWindowRectEx(&r, style.style, FALSE, style.ex_style);
  // Passes this as the creation parameter; WindowProc stores it at WM_NCCREATE. Messages that
  // arrive earlier find no form and go to DefWindowProcW.
  handle_ = CreateWindowExW(style.ex_style, kFormClass, L"", style.style, CW_USEDEFAULT, CW_USEDEFAULT,
                            r.right - r.left, r.bottom - r.top, owner, nullptr, GetModuleHandleW(nullptr), this);
  if (handle_ == nullptr) throw std::runtime_error("cannot create the window " + name_);
  SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font_->Handle()), FALSE);
  // Made on a monitor whose DPI is not the system's: laid out for it from the start.
  if (const int dpi = WindowDpi(handle_); dpi != dpi_) ChangeDpi(dpi, nullptr);
}

// The back pointer is cleared first, so messages sent during DestroyWindow go to DefWindowProcW
// instead of a form being destroyed.
Form::~Form() {
  if (handle_ != nullptr) {
    SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
    DestroyWindow(handle_);
  }
}

// Any window inside a form, child or the form itself, leads to that form through its root
// ancestor; roots of any other class give null.
Form* Form::Of(HWND window) {
  HWND root = GetAncestor(window, GA_ROOT);
  if (root == nullptr) return nullptr;
  wchar_t class_name[32] = {};
  GetClassNameW(root, class_name, 32);
  if (std::wstring(class_name) != kFormClass) return nullptr;
  return reinterpret_cast<Form*>(GetWindowLongPtrW(root, GWLP_USERDATA));
}

std::string Form::Caption() const {
  const int length = GetWindowTextLengthW(handle_);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(handle_, text.data(), length + 1)));
  return Ansi(text);
}

void Form::SetCaption(const std::string& text) { SetWindowTextW(handle_, Wide(text).c_str()); }

TBounds Form::FrameBounds() const {
  RECT r{};
  GetWindowRect(handle_, &r);
  return {Unscale(r.left), Unscale(r.top), Unscale(r.right - r.left), Unscale(r.bottom - r.top)};
}

void Form::SetFrameBounds(const TBounds& b) {
  SetWindowPos(handle_, nullptr, Scale(b.Left), Scale(b.Top), Scale(b.Width), Scale(b.Height),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

int Form::ClientWidth() const {
  RECT r{};
  GetClientRect(handle_, &r);
  return Unscale(r.right);
}

int Form::ClientHeight() const {
  RECT r{};
  GetClientRect(handle_, &r);
  return Unscale(r.bottom);
}

// The wanted client size is turned into an outer size using the window's current styles; the
// position is kept.
void Form::SetClientSize(int width, int height) {
  RECT r{0, 0, Scale(width), Scale(height)};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(handle_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(handle_, GWL_EXSTYLE)));
  SetWindowPos(handle_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

// Centres the outer rectangle in the work area that SPI_GETWORKAREA reports.
void Form::CentreOnScreen() {
  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  RECT r{};
  GetWindowRect(handle_, &r);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  SetWindowPos(handle_, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
}

namespace {

// keep is the modal form itself; disabled records exactly the windows this walk turned off, so
// that only those are enabled again.
struct DisableWalk {
  HWND keep;
  std::vector<HWND> disabled;
};

BOOL CALLBACK DisableOne(HWND window, LPARAM data) {
  auto* walk = reinterpret_cast<DisableWalk*>(data);
  if (window != walk->keep && IsWindowVisible(window) && IsWindowEnabled(window)) {
    walk->disabled.push_back(window);
    EnableWindow(window, FALSE);
  }
  return TRUE;
}

}  // namespace

// The loop ends when a result is set, when the front end has terminated and this form ends with
// the application, on WM_QUIT, or on a GetMessageW error. With no result set, it returns mrCancel.
int32_t Form::RunModal() {
  // The other windows of the program take no input meanwhile, as the class library's modal
  // showing does; those that were enabled are enabled again afterwards.
  DisableWalk walk{handle_, {}};
  EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&walk));
  modal_result_ = mrNone;
  in_modal_ = true;
  // The form may itself have been disabled by an earlier modal showing.
  EnableWindow(handle_, TRUE);
  ShowWindow(handle_, SW_SHOW);
  SetForegroundWindow(handle_);
  SetActiveWindow(handle_);
  // This hook runs after the window is shown and activated but before any message is pumped.
  OnModalShown();
  while (modal_result_ == mrNone && !(EndsWithApplication() && front_end_.Terminated())) {
    MSG message;
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // WM_QUIT is posted again so that the enclosing message loop also ends.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (got < 0) break;
    DispatchOne(message);
  }
  in_modal_ = false;
  // Enabled before this window hides, so that the activation goes back to them.
  for (HWND window : walk.disabled)
    if (IsWindow(window)) EnableWindow(window, TRUE);
  ShowWindow(handle_, SW_HIDE);
  return modal_result_ != mrNone ? modal_result_ : mrCancel;
}

// Outside a modal showing, the form is only hidden.
void Form::EndModal(int32_t result) {
  if (in_modal_) {
    modal_result_ = result;
    // Wakes the loop should it wait for a message.
    PostMessageW(handle_, WM_NULL, 0, 0);
  } else {
    ShowWindow(handle_, SW_HIDE);
  }
}

// Keys reach PreviewKey only while the form is enabled, so a form behind a modal window previews
// nothing. If PreviewKey throws, the error is shown and the key goes on as though it had not been
// swallowed.
bool Form::PreTranslate(MSG& message) {
  if ((message.message == WM_KEYDOWN || message.message == WM_CHAR || message.message == WM_SYSKEYDOWN) &&
      IsWindowEnabled(handle_)) {
    bool swallowed = false;
    Guarded([&] { swallowed = PreviewKey(message); });
    if (swallowed) return true;
  }
  // Enter presses the focused button, else the default one.
  if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN) {
    HWND focus = GetFocus();
    wchar_t class_name[16] = {};
    if (focus != nullptr) GetClassNameW(focus, class_name, 16);
    const bool on_button = focus != nullptr && _wcsicmp(class_name, L"Button") == 0 && IsChild(handle_, focus);
    // The focused control counts only if it is a button inside this form; otherwise the default
    // button is used, if one is set.
    HWND target = on_button ? focus : default_button_;
    if (target != nullptr && IsWindowEnabled(target) && IsWindowVisible(target)) {
      SendMessageW(target, BM_CLICK, 0, 0);
      return true;
    }
  }
  // Anything else goes to the dialog manager for Tab navigation and Esc.
  return IsDialogMessageW(handle_, &message) != FALSE;
}

PaintedLabel& Form::AddLabel(std::shared_ptr<Font> font, TBounds bounds, UINT alignment, bool transparent,
                             PaintedLabel::Size size) {
  labels_.push_back(std::make_unique<PaintedLabel>(*this, std::move(font), bounds, alignment, transparent, size));
  return *labels_.back();
}

// The design bounds are recorded so that ChangeDpi can place the child again exactly; the id
// reaches OnCommand through WM_COMMAND.
HWND Form::AddChild(const wchar_t* window_class, const std::wstring& text, DWORD style, DWORD ex_style,
                    TBounds b, int id) {
  const RECT r = DeviceRectOf(b, dpi_);
  HWND child = CreateWindowExW(ex_style, window_class, text.c_str(), style | WS_CHILD | WS_VISIBLE, r.left, r.top,
                               r.right - r.left, r.bottom - r.top, handle_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (child == nullptr) throw std::runtime_error("cannot create a control of the window " + name_);
  design_bounds_[child] = b;
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_->Handle()), FALSE);
  return child;
}

void Form::PlaceChild(HWND child, const TBounds& bounds) {
  design_bounds_[child] = bounds;
  const RECT r = DeviceRectOf(bounds, dpi_);
  MoveWindow(child, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// The client size is read while dpi_ still holds the old value. A window without a sizing frame is
// then given that same design client size at the new DPI; a resizable window keeps the suggested
// rectangle.
void Form::ChangeDpi(int dpi, const RECT* suggested) {
  if (dpi <= 0) return;
  const int old_dpi = dpi_;
  const int client_width = ClientWidth();
  const int client_height = ClientHeight();
  dpi_ = dpi;
  if (dpi != old_dpi) {
    font_->SetDpi(dpi);
    for (const auto& label : labels_) label->LabelFont().SetDpi(dpi);
    for (HWND child = GetWindow(handle_, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      RECT r{};
      GetWindowRect(child, &r);
      MapWindowPoints(nullptr, handle_, reinterpret_cast<POINT*>(&r), 2);
      SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_->Handle()), FALSE);
      // A child still at its design bounds goes to them at the new DPI; one placed in device
      // pixels by its form scales in proportion (the form may lay it out again afterwards).
      const auto design = design_bounds_.find(child);
      // A child placed elsewhere scales by MulDiv; for example, 100 pixels going from 96 to 144
      // DPI becomes 150.
      const RECT at_old = design != design_bounds_.end() ? DeviceRectOf(design->second, old_dpi) : RECT{};
      if (design != design_bounds_.end() && EqualRect(&r, &at_old)) {
        const RECT placed = DeviceRectOf(design->second, dpi);
        MoveWindow(child, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top, FALSE);
      } else {
        MoveWindow(child, MulDiv(r.left, dpi, old_dpi), MulDiv(r.top, dpi, old_dpi),
                   MulDiv(r.right - r.left, dpi, old_dpi), MulDiv(r.bottom - r.top, dpi, old_dpi), FALSE);
      }
    }
  }
  if (suggested != nullptr)
    SetWindowPos(handle_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  if ((GetWindowLongW(handle_, GWL_STYLE) & WS_THICKFRAME) == 0) SetClientSize(client_width, client_height);
  // Runs only when the DPI really changed, after the children and fonts are updated.
  if (dpi != old_dpi) Guarded([this] { OnDpiChanged(); });
  RedrawWindow(handle_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

void Form::Paint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(handle_, &paint);
  // Bevels are painted before labels, so a label that overlaps a bevel draws on top of it.
  for (const BottomLineBevel& bevel : bevels_) bevel.Paint(dc, dpi_);
  for (const auto& label : labels_) label->Paint(dc);
  EndPaint(handle_, &paint);
}

LRESULT CALLBACK Form::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    form->handle_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return form->Handle(message, wparam, lparam);
}

LRESULT Form::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    // Shows the hourglass while the front end's cursor is HourGlass; otherwise default cursor
    // handling applies.
    case WM_SETCURSOR:
      if (front_end_.GetCursor() == Cursor::HourGlass) {
        ::SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_DPICHANGED:
      // The low word of wparam carries the new DPI; lparam points to the rectangle the system
      // suggests.
      ChangeDpi(LOWORD(wparam), reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_COMMAND:
      // A button's click, or the dialog manager's Esc (IDCANCEL without a control).
      if (HIWORD(wparam) == BN_CLICKED) {
        const int id = LOWORD(wparam);
        HWND control = reinterpret_cast<HWND>(lparam);
        Guarded([&] { OnCommand(id, control); });
        return 0;
      }
      break;
    default: break;
  }
  return OnMessage(message, wparam, lparam);
}

// The default just calls DefWindowProcW; derived forms override it to handle their own messages.
LRESULT Form::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(handle_, message, wparam, lparam);
}

}  // namespace corvina::win32ui
