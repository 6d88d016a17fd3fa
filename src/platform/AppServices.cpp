/*
 * Maps dialog buttons to modal results and holds the services for the whole process. A silent
 * default serves until a front end installs its own, and again after null is installed.
 */
#include "platform/AppServices.h"

namespace corvina {

int32_t ModalResultOf(MsgDlgBtn button) {
  switch (button) {
    case MsgDlgBtn::mbYes: return mrYes;
    case MsgDlgBtn::mbNo: return mrNo;
    case MsgDlgBtn::mbOK: return mrOk;
    case MsgDlgBtn::mbCancel: return mrCancel;
    case MsgDlgBtn::mbAbort: return mrAbort;
    case MsgDlgBtn::mbRetry: return mrRetry;
    case MsgDlgBtn::mbIgnore: return mrIgnore;
    // All gives the same result as OK.
    case MsgDlgBtn::mbAll: return mrOk;
  }
  return mrNone;
}

namespace {

// Answers every question with the button that ends it and shows nothing: what a program without a
// front end (a test, a command-line tool) gets.
class SilentAppServices : public IAppServices {
public:
  int32_t MessageDlg(const std::string&, MsgDlgType, const std::vector<MsgDlgBtn>& buttons) override {
    // Buttons are preferred in this order: Cancel, No, Ignore, OK. For {Retry, Ignore} the answer
    // is mrIgnore. With none of these, the first button answers; with no buttons, mrOk.
    for (MsgDlgBtn ending : {MsgDlgBtn::mbCancel, MsgDlgBtn::mbNo, MsgDlgBtn::mbIgnore, MsgDlgBtn::mbOK})
      for (MsgDlgBtn b : buttons)
        if (b == ending) return ModalResultOf(b);
    return buttons.empty() ? mrOk : ModalResultOf(buttons.front());
  }
  int32_t MessageBox(const std::string&, const std::string&, uint32_t style) override {
    // The low four bits pick the button set: MB_YESNO | MB_ICONQUESTION (0x24) gives IDNO.
    switch (style & 0x0F) {
      case MB_OKCANCEL: case MB_YESNOCANCEL: return IDCANCEL;
      case MB_YESNO: return IDNO;
      default: return IDOK;
    }
  }
  bool SelectDirectory(std::string&, bool) override { return false; }
  bool OpenFileDialog(const std::string&, const std::string&, std::string&) override { return false; }
  void SetCursor(Cursor cursor) override { cursor_ = cursor; }
  Cursor GetCursor() override { return cursor_; }
  void ProcessMessages() override {}
  void Terminate(int) override {}

private:
  Cursor cursor_ = Cursor::Default;
};

std::shared_ptr<IAppServices>& Installed() {
  // The static is made on first use, so AppServices has a target before any front end installs
  // one.
  static std::shared_ptr<IAppServices> services = std::make_shared<SilentAppServices>();
  return services;
}

}  // namespace

IAppServices& AppServices() { return *Installed(); }

void SetAppServices(std::shared_ptr<IAppServices> services) {
  // A null argument installs a fresh silent default, so AppServices never dereferences null.
  Installed() = services ? std::move(services) : std::make_shared<SilentAppServices>();
}

}  // namespace corvina
