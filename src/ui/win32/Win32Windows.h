// The four windows of the program as windows of the system.
//
// Main window InstF1: client area 632 x 248 in a fixed dialog frame with the system menu and the
// minimise button, centred; the labels painted by the window at their design positions, fonts and
// colours (the title over its grey shadow 2 px right and 1 px down), the bevels as lines, the edit
// box and the buttons as controls in their tab order, the install button focused and the default
// for Enter, Timer1 as a window timer, key preview for F1, Esc and Enter, and the title bar's close
// button through TInstF1::Close and its question.
//
// Text viewer InstF2: outer 696 x 490, resizable down to 300 x 300, system menu and maximise; a
// read-only multi-line edit box that wraps its lines above a bottom panel 46 high with OK at the
// right edge. Size and position stay as the user left them; the first opening centres it.
//
// Progress window InstF3: no frame, 632 x 65, a raised panel with the label and the common
// controls' progress bar; it refuses to close, and its showing runs the installation from inside
// its modal loop.
//
// Environment dialog InstF4: fixed dialog frame, 359 wide; the header wrapped over the full width,
// the check list below it (an owner-drawn list box with a check box per item, items 13 high, only
// whole items shown), and the bottom panel with OK (default) and "Отмена" (Esc). A mark the user
// toggles (a click on its box, the space bar) raises the dialog's click event; marks the program
// sets raise nothing.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ui/Views.h"
#include "ui/win32/Win32Base.h"

namespace corvina::win32ui {

// Control ids of the windows' buttons (clear of the dialog manager's IDOK and IDCANCEL).
enum : int { kFirstButtonId = 100 };

// What the four views do alike over their form.
template <class FormInterface>
class FormView : public FormInterface {
public:
  std::string Caption() const override { return GetForm().Caption(); }
  void SetCaption(const std::string& text) override { GetForm().SetCaption(text); }
  TBounds Bounds() const override { return GetForm().FrameBounds(); }
  void SetBounds(const TBounds& bounds) override { GetForm().SetFrameBounds(bounds); }
  int32_t ClientHeight() const override { return GetForm().ClientHeight(); }
  void SetClientHeight(int32_t height) override { GetForm().SetClientSize(GetForm().ClientWidth(), height); }
  void Hide() override { GetForm().EndModal(mrCancel); }
  void Minimize() override { ShowWindow(GetForm().Handle(), SW_MINIMIZE); }
  void SetEnabled(bool enabled) override { EnableWindow(GetForm().Handle(), enabled ? TRUE : FALSE); }

protected:
  virtual Form& GetForm() const = 0;
};

class Win32MainWindowView : public FormView<IMainWindowView> {
public:
  Win32MainWindowView(TInstF1& form, Win32FrontEnd& front_end);
  ~Win32MainWindowView() override;

  int32_t ShowModal() override;
  void Hide() override;
  IControl& Control(MainControl id) override { return *controls_[static_cast<size_t>(id)]; }
  ITimerView& Timer1() override { return timer1_; }
  void Show() override;

  HWND Handle() const;
  // The painted label of a label id, the child window of an edit box or button id.
  PaintedLabel& Label(MainControl id) const;
  HWND ControlHandle(MainControl id) const;

private:
  class Window;
  class Timer : public ITimerView {
  public:
    bool Enabled() const override { return enabled_; }
    void SetEnabled(bool enabled) override;
    int32_t Interval() const override { return 200; }
    HWND window = nullptr;
    bool enabled_ = false;
  };
  Form& GetForm() const override;

  TInstF1& form_;
  Win32FrontEnd& front_end_;
  std::unique_ptr<Window> window_;
  std::array<IControl*, 12> controls_{};
  std::array<WindowControl, 6> window_controls_;
  Timer timer1_;
  bool shown_before_ = false;
};

class Win32TextViewerView : public FormView<ITextViewerView> {
public:
  Win32TextViewerView(TInstF2& form, Win32FrontEnd& front_end);
  ~Win32TextViewerView() override;

  int32_t ShowModal() override;
  void MemoClear() override;
  void MemoAdd(const std::string& line) override;
  std::vector<std::string> MemoLines() const override { return lines_; }

  HWND Handle() const;
  HWND Memo() const { return memo_; }
  HWND OkButton() const { return button1_; }

private:
  class Window;
  Form& GetForm() const override;

  TInstF2& form_;
  Win32FrontEnd& front_end_;
  std::unique_ptr<Window> window_;
  HWND memo_ = nullptr;
  HWND button1_ = nullptr;
  std::vector<std::string> lines_;
  bool memo_current_ = false;
  bool shown_before_ = false;
};

class Win32ProgressWindowView : public FormView<IProgressWindowView> {
public:
  Win32ProgressWindowView(TInstF3& form, Win32FrontEnd& front_end);
  ~Win32ProgressWindowView() override;

  int32_t ShowModal() override;
  IControl& Label1() override;
  IControl& ProgressBar1() override { return progress_bar1_; }
  void SetProgress(int32_t position) override;
  void SetProgressMax(int32_t maximum) override;

  HWND Handle() const;
  HWND Bar() const { return progress_bar1_.Handle(); }
  // The window's answer to a close request (WM_CLOSE): true when it closed.
  bool RequestClose();

private:
  class Window;
  Form& GetForm() const override;

  TInstF3& form_;
  Win32FrontEnd& front_end_;
  std::unique_ptr<Window> window_;
  PaintedLabel* label1_ = nullptr;
  WindowControl progress_bar1_;
};

class Win32EnvironmentDialogView : public FormView<IEnvironmentDialogView> {
public:
  static constexpr int kItemHeight = 13;

  Win32EnvironmentDialogView(TInstF4& form, Win32FrontEnd& front_end);
  ~Win32EnvironmentDialogView() override;

  void SetBounds(const TBounds& bounds) override;
  void SetClientHeight(int32_t height) override;
  int32_t ShowModal() override;
  IControl& Control(EnvironmentControl id) override;
  ICheckListView& CheckListBox1() override { return check_list_; }

  HWND Handle() const;
  HWND List() const { return list_; }
  HWND OkButton() const { return button1_.Handle(); }
  HWND CancelButton() const { return button2_.Handle(); }
  // The user toggles item index (what a click on its box and the space bar do).
  void ToggleByUser(int index);

private:
  class Window;
  class Header;
  class CheckList : public TCheckListState {
  public:
    explicit CheckList(Win32EnvironmentDialogView& owner) : owner_(owner) {}
    void Clear() override;
    void Add(const std::string& item) override;
    void SetChecked(int32_t index, bool checked) override;

  private:
    Win32EnvironmentDialogView& owner_;
  };
  friend class CheckList;
  Form& GetForm() const override;
  // Places the header, the list, the panel and its buttons in the client area.
  void Arrange();

  TInstF4& form_;
  Win32FrontEnd& front_end_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<Header> static_text1_;
  RegionControl panel1_;
  WindowControl button1_;
  WindowControl button2_;
  HWND list_ = nullptr;
  CheckList check_list_{*this};
  bool shown_before_ = false;
};

}  // namespace corvina::win32ui
