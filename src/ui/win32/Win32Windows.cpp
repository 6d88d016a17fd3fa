/*
 * Builds the program's four windows on the system's window API and connects their controls, keys,
 * timer and close requests to the form objects that hold their behaviour. Each view owns a Form
 * subclass, its nested Window, which turns window messages into calls on the view's form, usually
 * through Guarded. The view itself creates the child controls, keeps their handles and lays them
 * out. The main window is shown without a modal loop. The other three run one through RunModal and
 * end it with EndModal and a result code. The environment dialog keeps its check list's marks in
 * TCheckListState and mirrors each change into an owner-drawn list box.
 */
#include "ui/win32/Win32Windows.h"

#include <windowsx.h>

#include <algorithm>

#include "platform/AppServices.h"
#include "platform/CodePage.h"
#include "ui/InstF1.h"
#include "ui/InstF2.h"
#include "ui/InstF3.h"
#include "ui/InstF4.h"
#include "ui/win32/Win32FrontEnd.h"

namespace corvina::win32ui {

namespace {

// Every push button gets this style; the default button adds BS_DEFPUSHBUTTON to it.
constexpr DWORD kButtonStyle = WS_TABSTOP | BS_PUSHBUTTON;

// The shift state of the keyboard now, as the key handlers take it.
uint8_t ShiftNow() {
  // GetKeyState sets the high bit for a key that is down, so a down key reads as a negative value.
  uint8_t shift = 0;
  if (GetKeyState(VK_SHIFT) < 0) shift |= ssShift;
  if (GetKeyState(VK_MENU) < 0) shift |= ssAlt;
  if (GetKeyState(VK_CONTROL) < 0) shift |= ssCtrl;
  return shift;
}

// The character of a WM_CHAR in code page 1251 (0 when it has none there).
char AnsiCharacter(WPARAM character) {
  // WM_CHAR carries one UTF-16 unit. Ansi turns it into code page 1251 bytes, and only a result of
  // exactly one byte is kept.
  const std::string ansi = Ansi(std::wstring(1, static_cast<wchar_t>(character)));
  return ansi.size() == 1 ? ansi[0] : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Main window

class Win32MainWindowView::Window : public Form {
public:
  explicit Window(Win32MainWindowView& view, Win32FrontEnd& front_end)
      : Form(front_end, "InstF1",
             {WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT,
              632, 248},
             nullptr),
        view_(view) {}

protected:
  bool PreviewKey(const MSG& message) override {
    if (message.message == WM_KEYDOWN) {
      const auto key = static_cast<uint16_t>(message.wParam);
      // Every key-down goes to FormKeyDown first, even the ones the code below goes on to consume.
      view_.form_.FormKeyDown(key, ShiftNow());
      // F1 belongs to the window whatever has the focus.
      if (key == VK_F1) return true;
      // Esc and Enter type no character in the controls: their key presses are given here.
      if (key == VK_ESCAPE || key == VK_RETURN) {
        // After FormKeyPress, a pressed value of 0 is treated as handled. Esc is consumed either
        // way, while Enter passes on unless it was cleared.
        char pressed = key == VK_ESCAPE ? 27 : 13;
        view_.form_.FormKeyPress(pressed);
        return pressed == 0 || key == VK_ESCAPE;
      }
      return false;
    }
    // Their key presses were given with the keys themselves.
    if (message.message == WM_CHAR && (message.wParam == 27 || message.wParam == 13)) return true;
    if (message.message == WM_CHAR) {
      // Characters with no single-byte form in the code page are left to the focused control
      // untouched.
      char pressed = AnsiCharacter(message.wParam);
      if (pressed == 0) return false;
      view_.form_.FormKeyPress(pressed);
      return pressed == 0;
    }
    return false;
  }

  void OnCommand(int id, HWND) override {
    // Ids run from kFirstButtonId, so the edit box (offset 0) and any other id fall to default.
    // The buttons in slots 1 to 5 map to cases 1 to 5.
    switch (id - kFirstButtonId) {
      case 1: view_.form_.Button1Click(); break;
      // The description and licence buttons share one handler, told apart by their tags 1 and 2.
      case 2: view_.form_.Button2Click(1); break;
      case 3: view_.form_.Button2Click(2); break;
      case 4: view_.form_.Button4Click(); break;
      case 5: view_.form_.Button5Click(); break;
      default: break;
    }
  }

  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    switch (message) {
      // Returning 0 keeps the default handling from destroying the window; whether it closes is
      // left to TInstF1::Close.
      case WM_CLOSE:
        Guarded([this] { view_.form_.Close(); });
        return 0;
      case WM_TIMER:
        // Timer id 1 is the one Timer::SetEnabled starts and stops.
        if (wparam == 1) Guarded([this] { view_.form_.Timer1Timer(); });
        return 0;
      default: return Form::OnMessage(message, wparam, lparam);
    }
  }

private:
  Win32MainWindowView& view_;
};

void Win32MainWindowView::Timer::SetEnabled(bool enabled) {
  // An unchanged state returns early. Calling SetTimer again on a running timer would restart its
  // 200 ms countdown.
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled) SetTimer(window, 1, 200, nullptr);
  else KillTimer(window, 1);
}

Win32MainWindowView::Win32MainWindowView(TInstF1& form, Win32FrontEnd& front_end)
    : form_(form), front_end_(front_end), window_(std::make_unique<Window>(*this, front_end)) {
  Window& window = *window_;
  // The timer needs the window handle before anything can enable it, so it is set here first.
  timer1_.window = window.Handle();

  // Labels are painted by the window rather than made as child windows. Their pointers go into
  // controls_ at the slot for their id, so Control() can serve them through IControl.
  auto label = [&](MainControl id, FontSpec font_spec, TBounds bounds, TColor color, UINT alignment, bool transparent,
                   PaintedLabel::Size size = PaintedLabel::Size::Fixed) {
    PaintedLabel& made = window.AddLabel(std::make_shared<Font>(font_spec, window.Dpi()), bounds, alignment, transparent, size);
    made.SetFontColor(color);
    controls_[static_cast<size_t>(id)] = &made;
  };
  // Painting order is creation order: the grey shadow first, the title over it.
  const FontSpec title{"Arial", 27, true, true};
  label(MainControl::Label2, title, {22, 18, 594, 32}, clGray, DT_LEFT, true);
  label(MainControl::Label1, title, {20, 17, 594, 32}, clBlue, DT_LEFT, true);
  label(MainControl::Label3, {"Arial", 19}, {20, 59, 605, 23}, clBlue, DT_LEFT, false);
  label(MainControl::Label4, {"Arial", 13}, {20, 97, 594, 19}, clBlue, DT_RIGHT, false);
  window.AddBevel({8, 127, 616, 9});
  label(MainControl::Label5, {"MS Sans Serif", 11}, {20, 156, 0, 13}, clWindowText, DT_LEFT, false,
        PaintedLabel::Size::AutoWidth);
  window.AddBevel({8, 184, 616, 9});
  // The version line shares the credit line's row and lies over it, so it must let it show.
  label(MainControl::Label6, {"Arial", 16}, {20, 96, 594, 19}, clBlue, DT_LEFT, true);

  // window_controls_ is a fixed array, so the pointers stored in controls_ stay valid for the
  // view's lifetime. Each slot also sets the control's command id offset.
  auto control = [&](MainControl id, size_t slot, HWND handle) {
    window_controls_[slot] = WindowControl(handle);
    controls_[static_cast<size_t>(id)] = &window_controls_[slot];
  };
  // Creation order is the tab order.
  control(MainControl::Edit1, 0,
          window.AddChild(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, {312, 153, 217, 21},
                          kFirstButtonId));
  // Button slot n gets command id kFirstButtonId + n, which is what OnCommand decodes. For
  // example, slot 4, the install button, gets 104, which is case 4.
  auto button = [&](MainControl id, size_t slot, TBounds bounds, const char* caption_utf8) {
    control(id, slot, window.AddChild(L"BUTTON", WideUtf8(caption_utf8), kButtonStyle, 0, bounds,
                                      kFirstButtonId + static_cast<int>(slot)));
  };
  button(MainControl::Button1, 1, {542, 151, 75, 25}, "Обзор...");
  button(MainControl::Button2, 2, {15, 208, 178, 25}, "");
  button(MainControl::Button3, 3, {207, 208, 178, 25}, "Лицензионное соглашение");
  button(MainControl::Button4, 4, {424, 208, 89, 25}, "Установка");
  button(MainControl::Button5, 5, {528, 208, 89, 25}, "Выход");
  // BM_SETSTYLE gives the install button its default-button border. SetDefaultButton tells the
  // form which button Enter belongs to.
  HWND install = ControlHandle(MainControl::Button4);
  SendMessageW(install, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  window.SetDefaultButton(install);
}

Win32MainWindowView::~Win32MainWindowView() {
  // The timer is stopped while the window handle is still valid. Forget removes this view from the
  // front end.
  timer1_.SetEnabled(false);
  front_end_.Forget(this);
}

Form& Win32MainWindowView::GetForm() const { return *window_; }

HWND Win32MainWindowView::Handle() const { return window_->Handle(); }

void Win32MainWindowView::Hide() { ShowWindow(window_->Handle(), SW_HIDE); }

// This cast assumes id names a label. An edit box or button id here would reinterpret a
// WindowControl; ControlHandle has the reverse precondition.
PaintedLabel& Win32MainWindowView::Label(MainControl id) const {
  return *static_cast<PaintedLabel*>(controls_[static_cast<size_t>(id)]);
}

HWND Win32MainWindowView::ControlHandle(MainControl id) const {
  return static_cast<WindowControl*>(controls_[static_cast<size_t>(id)])->Handle();
}

// The main window has no modal loop: it shows and returns mrNone at once.
int32_t Win32MainWindowView::ShowModal() {
  Show();
  return mrNone;
}

void Win32MainWindowView::Show() {
  // Only the first showing centres the window; later showings keep where it was left.
  if (!shown_before_) window_->CentreOnScreen();
  shown_before_ = true;
  ShowWindow(window_->Handle(), SW_SHOW);
  SetForegroundWindow(window_->Handle());
  // Focus goes to the install button on every showing.
  SetFocus(ControlHandle(MainControl::Button4));
}

// ---------------------------------------------------------------------------------------------
// Text viewer

namespace {
constexpr int kViewerOuterWidth = 696;
constexpr int kViewerOuterHeight = 490;
constexpr int kViewerMinimum = 300;
constexpr int kPanelHeight = 46;
// OK stands at left 600 in a client area 688 wide (the outer 696 less the sizing frame); anchored
// to the right edge, it keeps that distance as the window is resized.
constexpr int kOkFromRight = 688 - 600;
constexpr int kButtonTop = 12;
}  // namespace

class Win32TextViewerView::Window : public Form {
public:
  Window(Win32TextViewerView& view, Win32FrontEnd& front_end)
      : Form(front_end, "InstF2",
             {WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT,
              kViewerOuterWidth - 8, kViewerOuterHeight - 30},
             front_end.MainHandle()),
        view_(view) {}

  void Arrange() {
    RECT client{};
    GetClientRect(Handle(), &client);
    // The memo fills everything above the panel, and OK keeps a fixed distance from the right
    // edge. For example, in a client area 688 wide at design scale, OK stands at 688 - 88 = 600.
    // The max with 0 keeps the memo's height from going negative when the window is shorter than
    // the panel.
    const int panel = Scale(kPanelHeight);
    MoveWindow(view_.memo_, 0, 0, client.right, std::max<LONG>(0, client.bottom - panel), TRUE);
    MoveWindow(view_.button1_, client.right - Scale(kOkFromRight), client.bottom - panel + Scale(kButtonTop),
               Scale(75), Scale(25), TRUE);
  }

protected:
  bool PreviewKey(const MSG& message) override {
    // Esc and Enter are handled at key-down, so their WM_CHAR is dropped and the edit box never
    // sees them.
    if (message.message == WM_CHAR && (message.wParam == 27 || message.wParam == 13)) return true;
    if (message.message != WM_KEYDOWN) return false;
    // Esc goes to FormKeyPress and is always consumed, whatever the form does with it.
    if (message.wParam == VK_ESCAPE) {
      char key = 27;
      view_.form_.FormKeyPress(key);
      return true;
    }
    // Enter does not break the memo's lines: it presses the default button.
    if (message.wParam == VK_RETURN && ShiftNow() == ssNone) {
      // Only an unmodified Enter clicks OK; with Shift, Ctrl or Alt held it falls through to the
      // memo.
      SendMessageW(view_.button1_, BM_CLICK, 0, 0);
      return true;
    }
    return false;
  }

  void OnCommand(int id, HWND) override {
    if (id == kFirstButtonId + 1) EndModal(mrOk);
    else if (id == IDCANCEL) EndModal(mrCancel);
  }

  // Positions depend on Scale, so a DPI change lays the window out again.
  void OnDpiChanged() override { Arrange(); }

  void OnModalShown() override {
    // The text is shown from its first line, with the caret at its start.
    SetFocus(view_.memo_);
    // Selecting 0..0 and scrolling to the caret brings the top of the text into view after an
    // earlier showing was scrolled.
    SendMessageW(view_.memo_, EM_SETSEL, 0, 0);
    SendMessageW(view_.memo_, EM_SCROLLCARET, 0, 0);
    view_.form_.FormShow();
  }

  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    switch (message) {
      case WM_SIZE: Arrange(); return 0;
      case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        // The minimum tracking size is scaled, so the 300 x 300 floor follows the window's DPI.
        info->ptMinTrackSize = {Scale(kViewerMinimum), Scale(kViewerMinimum)};
        return 0;
      }
      case WM_CLOSE: EndModal(mrCancel); return 0;
      // The read-only memo keeps the colours of a text area.
      case WM_CTLCOLORSTATIC:
        // A read-only edit box asks for its colours through WM_CTLCOLORSTATIC and would otherwise
        // take the dialog background.
        if (reinterpret_cast<HWND>(lparam) == view_.memo_) {
          SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_WINDOW));
          return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        break;
      default: break;
    }
    return Form::OnMessage(message, wparam, lparam);
  }

private:
  Win32TextViewerView& view_;
};

Win32TextViewerView::Win32TextViewerView(TInstF2& form, Win32FrontEnd& front_end)
    : form_(form), front_end_(front_end), window_(std::make_unique<Window>(*this, front_end)) {
  // This is created at a placeholder size; Arrange gives the memo and OK their real places once
  // the frame size is set.
  memo_ = window_->AddChild(L"EDIT", L"", WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                            WS_EX_CLIENTEDGE, {0, 0, 10, 10}, kFirstButtonId);
  button1_ = window_->AddChild(L"BUTTON", L"OK", kButtonStyle | BS_DEFPUSHBUTTON, 0, {0, 0, 75, 25},
                               kFirstButtonId + 1);
  window_->SetDefaultButton(button1_);
  window_->SetFrameBounds({0, 0, kViewerOuterWidth, kViewerOuterHeight});
  window_->Arrange();
}

Win32TextViewerView::~Win32TextViewerView() { front_end_.Forget(this); }

Form& Win32TextViewerView::GetForm() const { return *window_; }

HWND Win32TextViewerView::Handle() const { return window_->Handle(); }

void Win32TextViewerView::MemoClear() {
  // Clearing or adding only marks the memo stale. Its text is rebuilt at the next ShowModal, not
  // on each call.
  lines_.clear();
  memo_current_ = false;
}

void Win32TextViewerView::MemoAdd(const std::string& line) {
  lines_.push_back(line);
  memo_current_ = false;
}

int32_t Win32TextViewerView::ShowModal() {
  // The lines are joined with CR LF, which a multi-line edit box needs as its line break. For
  // example, {"a", "b"} becomes "a\r\nb", and no lines gives empty text.
  if (!memo_current_) {
    std::wstring text;
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (i > 0) text += L"\r\n";
      text += Wide(lines_[i]);
    }
    SetWindowTextW(memo_, text.c_str());
    memo_current_ = true;
  }
  // The first showing centres the window. Later ones keep the size and position the user left.
  if (!shown_before_) window_->CentreOnScreen();
  shown_before_ = true;
  return window_->RunModal();
}

// ---------------------------------------------------------------------------------------------
// Progress window

class Win32ProgressWindowView::Window : public Form {
public:
  // This private message is posted from OnModalShown, so FormShow runs only once the modal loop is
  // dispatching messages with the window on screen.
  enum : UINT { kActivate = WM_APP + 1 };
  Window(Win32ProgressWindowView& view, Win32FrontEnd& front_end)
      : Form(front_end, "InstF3", {WS_POPUP | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 632, 65}, front_end.MainHandle()),
        view_(view) {}

protected:
  void OnModalShown() override { PostMessageW(Handle(), kActivate, 0, 0); }

  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    switch (message) {
      case kActivate:
        // The activation: the installation runs from inside the modal loop, with the window shown.
        // A run that fails with an exception of its own has been reported by then; the window,
        // which cannot be closed, must not stay up with nothing left to end it, so the program ends.
        if (!Guarded([this] { view_.form_.FormShow(); })) AppServices().Terminate(1);
        return 0;
      // A close request is answered by RequestClose, which may refuse it. Returning 0 keeps the
      // default handling from destroying the window.
      case WM_CLOSE: view_.RequestClose(); return 0;
      case WM_ERASEBKGND: {
        // The raised panel that fills the window.
        Form::OnMessage(message, wparam, lparam);
        RECT r{};
        GetClientRect(Handle(), &r);
        DrawEdge(reinterpret_cast<HDC>(wparam), &r, BDR_RAISEDINNER, BF_RECT);
        return 1;
      }
      default: return Form::OnMessage(message, wparam, lparam);
    }
  }

private:
  Win32ProgressWindowView& view_;
};

Win32ProgressWindowView::Win32ProgressWindowView(TInstF3& form, Win32FrontEnd& front_end)
    : form_(form), front_end_(front_end), window_(std::make_unique<Window>(*this, front_end)) {
  label1_ = &window_->AddLabel(window_->SharedFont(), {16, 13, 0, 13}, DT_LEFT, false, PaintedLabel::Size::AutoWidth);
  // The caption is stored in the code page form the painted labels take, hence the conversion from
  // UTF-8.
  label1_->SetCaption(Utf8ToAnsi("Копирование файлов"));
  progress_bar1_ = WindowControl(window_->AddChild(PROGRESS_CLASSW, L"", 0, 0, {2, 37, 628, 16}, kFirstButtonId));
  // The bar starts at a range of 0 to 100 until SetProgressMax sets another maximum.
  SendMessageW(progress_bar1_.Handle(), PBM_SETRANGE32, 0, 100);
}

Win32ProgressWindowView::~Win32ProgressWindowView() { front_end_.Forget(this); }

Form& Win32ProgressWindowView::GetForm() const { return *window_; }

HWND Win32ProgressWindowView::Handle() const { return window_->Handle(); }

IControl& Win32ProgressWindowView::Label1() { return *label1_; }

int32_t Win32ProgressWindowView::ShowModal() { return window_->RunModal(); }

bool Win32ProgressWindowView::RequestClose() {
  // can_close starts true, so a query handler that leaves it alone lets the window end with
  // mrCancel.
  bool can_close = true;
  Guarded([&] { form_.FormCloseQuery(can_close); });
  if (can_close) window_->EndModal(mrCancel);
  return can_close;
}

void Win32ProgressWindowView::SetProgress(int32_t position) {
  // The bar shows a position beyond its ends at the nearer end.
  const auto maximum = static_cast<int32_t>(SendMessageW(Bar(), PBM_GETRANGE, FALSE, 0));
  SendMessageW(Bar(), PBM_SETPOS, static_cast<WPARAM>(std::clamp(position, 0, std::max(0, maximum))), 0);
}

void Win32ProgressWindowView::SetProgressMax(int32_t maximum) {
  // A negative maximum is raised to 0, so the range is never inverted.
  SendMessageW(Bar(), PBM_SETRANGE32, 0, std::max(0, maximum));
}

// ---------------------------------------------------------------------------------------------
// Environment dialog

namespace {
constexpr int kDialogWidth = 359;
constexpr int kDesignDialogHeight = 366;
}  // namespace

// The header: a new text changes its height, and the list below it moves.
class Win32EnvironmentDialogView::Header : public IControl {
public:
  // Header wraps the painted label so the environment view can re-lay itself out whenever the
  // header's caption changes.
  Header(PaintedLabel& label, Win32EnvironmentDialogView& owner) : label_(label), owner_(owner) {}
  std::string Caption() const override { return label_.Caption(); }
  void SetCaption(const std::string& text) override {
    label_.SetCaption(text);
    // The label wraps its text to fit the width, so new text can change its height. Arrange then
    // moves the list to start below it.
    owner_.Arrange();
  }
  bool Visible() const override { return label_.Visible(); }
  void SetVisible(bool visible) override { label_.SetVisible(visible); }
  bool Enabled() const override { return label_.Enabled(); }
  void SetEnabled(bool enabled) override { label_.SetEnabled(enabled); }
  TBounds Bounds() const override { return label_.Bounds(); }
  void SetBounds(const TBounds& bounds) override { label_.SetBounds(bounds); }
  TColor FontColor() const override { return label_.FontColor(); }
  void SetFontColor(TColor color) override { label_.SetFontColor(color); }
  PaintedLabel& Label() { return label_; }

private:
  PaintedLabel& label_;
  Win32EnvironmentDialogView& owner_;
};

class Win32EnvironmentDialogView::Window : public Form {
public:
  Window(Win32EnvironmentDialogView& view, Win32FrontEnd& front_end)
      : Form(front_end, "InstF4",
             {WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kDialogWidth,
              kDesignDialogHeight},
             front_end.MainHandle()),
        view_(view) {}

protected:
  void OnCommand(int id, HWND) override {
    if (id == kFirstButtonId + 1) EndModal(mrOk);
    else if (id == kFirstButtonId + 2 || id == IDCANCEL) EndModal(mrCancel);
  }

  void OnDpiChanged() override {
    // A fixed owner-drawn list box asks WM_MEASUREITEM only once, so after a DPI change the item
    // height is set again here before the layout.
    SendMessageW(view_.list_, LB_SETITEMHEIGHT, 0, Scale(kItemHeight));
    view_.Arrange();
  }

  void OnModalShown() override {
    // When nothing is selected, the first item is selected, so the space bar has an item to toggle
    // from the start.
    if (SendMessageW(view_.list_, LB_GETCURSEL, 0, 0) < 0 && view_.check_list_.Count() > 0)
      SendMessageW(view_.list_, LB_SETCURSEL, 0, 0);
    SetFocus(view_.list_);
    view_.form_.FormShow();
  }

  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    switch (message) {
      case WM_CLOSE: EndModal(mrCancel); return 0;
      case WM_MEASUREITEM:
        reinterpret_cast<MEASUREITEMSTRUCT*>(lparam)->itemHeight = static_cast<UINT>(Scale(kItemHeight));
        return TRUE;
      case WM_DRAWITEM: DrawItem(*reinterpret_cast<DRAWITEMSTRUCT*>(lparam)); return TRUE;
      default: return Form::OnMessage(message, wparam, lparam);
    }
  }

private:
  void DrawItem(const DRAWITEMSTRUCT& item) {
    // An itemID of -1 comes for an empty list that only draws focus; there is no item to paint.
    if (item.itemID == static_cast<UINT>(-1)) return;
    const int index = static_cast<int>(item.itemID);
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    RECT r = item.rcItem;
    FillRect(item.hDC, &r, GetSysColorBrush(COLOR_WINDOW));
    // The check box is a square 1 px inside the item. For example, an item 13 high gives a box 11
    // across, from left+1 to left+12.
    const int box = r.bottom - r.top - 2;
    RECT check{r.left + 1, r.top + 1, r.left + 1 + box, r.top + 1 + box};
    DrawFrameControl(item.hDC, &check, DFC_BUTTON,
                     DFCS_BUTTONCHECK | DFCS_FLAT | (view_.check_list_.Checked(index) ? DFCS_CHECKED : 0));
    RECT text{check.right + Scale(2), r.top, r.right, r.bottom};
    const std::wstring shown = Wide(view_.check_list_.Item(index));
    SIZE extent{};
    // Text extents and drawing use the form's font, and the old font is put back before returning.
    HGDIOBJ old = SelectObject(item.hDC, FormFont().Handle());
    GetTextExtentPoint32W(item.hDC, shown.c_str(), static_cast<int>(shown.size()), &extent);
    // The highlight covers only the text plus 4 scaled units, but never goes past the item's right
    // edge. The text then starts 2 units inside it.
    RECT highlight{text.left, text.top, std::min(text.right, text.left + extent.cx + Scale(4)), text.bottom};
    if (selected) FillRect(item.hDC, &highlight, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT inner{highlight.left + Scale(2), text.top, text.right, text.bottom};
    DrawTextW(item.hDC, shown.c_str(), static_cast<int>(shown.size()), &inner,
              DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    SelectObject(item.hDC, old);
    if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(item.hDC, &highlight);
  }

  Win32EnvironmentDialogView& view_;
};

namespace {

// The list box's own handling, with a click on an item's box or the space bar toggling its mark.
LRESULT CALLBACK CheckListProc(HWND list, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
  // data is the view pointer passed to SetWindowSubclass in the view's constructor.
  auto* view = reinterpret_cast<Win32EnvironmentDialogView*>(data);
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // The default handling runs first, so the click also moves the selection and focus before
      // any toggle.
      const LRESULT result = DefSubclassProc(list, message, wparam, lparam);
      const LRESULT hit = SendMessageW(list, LB_ITEMFROMPOINT, 0, lparam);
      const int x = GET_X_LPARAM(lparam);
      // LB_ITEMFROMPOINT sets the high word when the point is outside every item. A toggle also
      // needs x inside the item-height strip at the left, where the check box is drawn.
      if (HIWORD(hit) == 0 && x < Scale(Win32EnvironmentDialogView::kItemHeight, DpiOf(list)))
        Guarded([&] { view->ToggleByUser(LOWORD(hit)); });
      return result;
    }
    case WM_CHAR:
      if (wparam == L' ') {
        const auto current = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
        // With no selection, LB_GETCURSEL returns a negative value, so nothing is toggled. The
        // space is swallowed either way.
        if (current >= 0) Guarded([&] { view->ToggleByUser(current); });
        return 0;
      }
      break;
    default: break;
  }
  return DefSubclassProc(list, message, wparam, lparam);
}

}  // namespace

Win32EnvironmentDialogView::Win32EnvironmentDialogView(TInstF4& form, Win32FrontEnd& front_end)
    : form_(form), front_end_(front_end), window_(std::make_unique<Window>(*this, front_end)) {
  PaintedLabel& header =
      window_->AddLabel(window_->SharedFont(), {0, 0, kDialogWidth, 13}, DT_LEFT, false, PaintedLabel::Size::WrapHeight);
  static_text1_ = std::make_unique<Header>(header, *this);
  // LBS_SORT is not set, so LB_ADDSTRING appends. That keeps list indices equal to TCheckListState
  // indices.
  list_ = window_->AddChild(L"LISTBOX", L"",
                            WS_TABSTOP | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT |
                                LBS_NOTIFY,
                            WS_EX_CLIENTEDGE, {0, 13, kDialogWidth, 100}, kFirstButtonId);
  // Subclass id 1 and this view's address; the destructor removes the same pair.
  SetWindowSubclass(list_, CheckListProc, 1, reinterpret_cast<DWORD_PTR>(this));
  // The panel's design position is the bottom 46 units of the design height; Arrange moves it with
  // the real client height.
  panel1_.SetBounds({0, kDesignDialogHeight - kPanelHeight, kDialogWidth, kPanelHeight});
  button1_ = WindowControl(window_->AddChild(L"BUTTON", L"OK", kButtonStyle | BS_DEFPUSHBUTTON, 0, {180, 0, 75, 25},
                                             kFirstButtonId + 1));
  button2_ = WindowControl(
      window_->AddChild(L"BUTTON", WideUtf8("Отмена"), kButtonStyle, 0, {268, 0, 75, 25}, kFirstButtonId + 2));
  window_->SetDefaultButton(button1_.Handle());
  Arrange();
}

Win32EnvironmentDialogView::~Win32EnvironmentDialogView() {
  // The subclass is removed first, so the list procedure never reaches a view that is being
  // destroyed.
  RemoveWindowSubclass(list_, CheckListProc, 1);
  front_end_.Forget(this);
}

Form& Win32EnvironmentDialogView::GetForm() const { return *window_; }

HWND Win32EnvironmentDialogView::Handle() const { return window_->Handle(); }

void Win32EnvironmentDialogView::Arrange() {
  const int width = window_->ClientWidth();
  const int height = window_->ClientHeight();
  PaintedLabel& header = static_text1_->Label();
  TBounds h = header.Bounds();
  h.Width = width;
  header.SetBounds(h);
  panel1_.SetBounds({0, height - kPanelHeight, width, kPanelHeight});
  button1_.SetBounds({180, height - kPanelHeight + 11, 75, 25});
  button2_.SetBounds({268, height - kPanelHeight + 11, 75, 25});
  // The list takes the room between header and panel, rounded down to whole items in its frame.
  RECT outer{};
  RECT inner{};
  GetWindowRect(list_, &outer);
  GetClientRect(list_, &inner);
  // frame is the list box's border: its window height less its client height. For example, room
  // 200, frame 4 and items 13 high give (200 - 4) / 13 = 15 rows, for a height of 15 * 13 + 4 =
  // 199.
  const int frame = (outer.bottom - outer.top) - inner.bottom;
  const Form& window = *window_;
  // Client sizes are in design units and get scaled here, while frame is already measured in
  // pixels.
  const int room = std::max(0, window.Scale(height - kPanelHeight - h.Height));
  const int item = window.Scale(kItemHeight);
  const int rows = std::max(0, (room - frame) / item);
  MoveWindow(list_, 0, window.Scale(h.Height), window.Scale(width), rows * item + frame, TRUE);
  // The whole client area is redrawn, because painted labels and the panel do not move themselves.
  InvalidateRect(window_->Handle(), nullptr, TRUE);
}

void Win32EnvironmentDialogView::SetBounds(const TBounds& bounds) {
  // Both size changes are followed by Arrange, because the panel and the list depend on the client
  // height.
  window_->SetFrameBounds(bounds);
  Arrange();
}

void Win32EnvironmentDialogView::SetClientHeight(int32_t height) {
  window_->SetClientSize(window_->ClientWidth(), std::max(0, height));
  Arrange();
}

int32_t Win32EnvironmentDialogView::ShowModal() {
  if (!shown_before_) window_->CentreOnScreen();
  shown_before_ = true;
  return window_->RunModal();
}

IControl& Win32EnvironmentDialogView::Control(EnvironmentControl id) {
  switch (id) {
    case EnvironmentControl::StaticText1: return *static_text1_;
    case EnvironmentControl::Panel1: return panel1_;
    case EnvironmentControl::Button1: return button1_;
    case EnvironmentControl::Button2: return button2_;
  }
  // This is reached only for a value outside the four named ids; it falls back to the panel.
  return panel1_;
}

void Win32EnvironmentDialogView::ToggleByUser(int index) {
  // Only user toggles come through here to the form. Marks set by the program go through
  // CheckList::SetChecked and raise nothing.
  form_.ToggleByUser(index);
}

void Win32EnvironmentDialogView::CheckList::Clear() {
  // The state and the list box are cleared together so their indices stay aligned.
  TCheckListState::Clear();
  SendMessageW(owner_.list_, LB_RESETCONTENT, 0, 0);
}

void Win32EnvironmentDialogView::CheckList::Add(const std::string& item) {
  TCheckListState::Add(item);
  // The temporary wide string lives until the end of the statement, and a list box with
  // LBS_HASSTRINGS copies the text during the call.
  SendMessageW(owner_.list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
}

void Win32EnvironmentDialogView::CheckList::SetChecked(int32_t index, bool checked) {
  TCheckListState::SetChecked(index, checked);
  RECT r{};
  // Only the changed item is repainted. An index the list box does not have returns LB_ERR and
  // skips the repaint.
  if (SendMessageW(owner_.list_, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)) !=
      LB_ERR)
    InvalidateRect(owner_.list_, &r, TRUE);
}

}  // namespace corvina::win32ui
