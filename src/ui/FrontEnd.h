// What the three front ends (native Windows, Qt, console) keep alike: the application's title, the
// cursor, and the end of the application with its exit status. Each front end adds its windows,
// its dialogs and its loop, and what it does when the application ends (OnTerminate).
#pragma once

#include <string>

#include "platform/AppServices.h"
#include "ui/Views.h"

namespace corvina {

class FrontEnd : public IFrontEnd, public IAppServices {
public:
  // IFrontEnd: the title is kept (a front end that also shows it overrides SetTitle).
  void SetTitle(const std::string& title) override { title_ = title; }
  bool Terminated() const override { return terminated_; }

  // IAppServices: the cursor is kept (a front end that also shows it overrides SetCursor). The
  // first Terminate decides the exit status; later ones change nothing.
  void SetCursor(Cursor cursor) override { cursor_ = cursor; }
  Cursor GetCursor() override { return cursor_; }
  void Terminate(int exit_status) final {
    if (terminated_) return;
    terminated_ = true;
    exit_status_ = exit_status;
    OnTerminate();
  }

  const std::string& Title() const { return title_; }
  int ExitStatus() const { return exit_status_; }

protected:
  // The application has just been terminated: the front end ends its loops.
  virtual void OnTerminate() {}

private:
  std::string title_;
  Cursor cursor_ = Cursor::Default;
  bool terminated_ = false;
  int exit_status_ = 0;
};

}  // namespace corvina
