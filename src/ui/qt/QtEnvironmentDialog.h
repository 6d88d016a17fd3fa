// The environment dialog InstF4 drawn with Qt: a fixed dialog 359 pixels wide whose client height
// start-up sets (panel + wrapped header + list), the header StaticText1 wrapped across the full
// width on top, the check list CheckListBox1 below it with items 13 pixels high and only whole items
// shown (its height rounded down to whole items inside its frame), and the bottom panel with OK
// (default) and "Отмена" (Esc). Marks the program sets raise nothing; a mark the user toggles, by
// mouse or by the space bar, raises the dialog's click event, which enables OK while any mark is set.
#pragma once

#include <QDialog>
#include <memory>

#include "ui/Views.h"
#include "ui/qt/QtControls.h"

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace corvina::qt {

class QtFrontEnd;

class QtEnvironmentDialogView : public QtFormView<IEnvironmentDialogView> {
public:
  static constexpr int kItemHeight = 13;

  QtEnvironmentDialogView(TInstF4& form, QtFrontEnd& front_end);
  ~QtEnvironmentDialogView() override;

  void SetBounds(const TBounds& bounds) override;
  void SetClientHeight(int32_t height) override;
  int32_t ShowModal() override;

  IControl& Control(EnvironmentControl id) override;
  ICheckListView& CheckListBox1() override { return check_list_; }

  QDialog* Window() const { return window_.get(); }
  QListWidget* List() const { return list_; }
  QPushButton* OkButton() const;
  QPushButton* CancelButton() const;

private:
  QDialog& Dialog() const override { return *window_; }
  class EnvironmentDialog;
  class HeaderControl;
  class CheckList : public ICheckListView {
  public:
    explicit CheckList(QtEnvironmentDialogView& owner) : owner_(owner) {}
    int32_t Count() const override;
    void Clear() override;
    void Add(const std::string& item) override;
    std::string Item(int32_t index) const override;
    bool Checked(int32_t index) const override;
    void SetChecked(int32_t index, bool checked) override;

  private:
    QtEnvironmentDialogView& owner_;
  };

  // Places the header, the list and the panel in the client area.
  void Arrange();
  void UserChanged(QListWidgetItem* item);

  TInstF4& form_;
  QtFrontEnd& front_end_;
  std::unique_ptr<QDialog> window_;
  QListWidget* list_ = nullptr;
  std::unique_ptr<QtControl> static_text1_;
  std::unique_ptr<QtControl> panel1_;
  std::unique_ptr<QtControl> button1_;
  std::unique_ptr<QtControl> button2_;
  CheckList check_list_{*this};
  bool setting_marks_ = false;  // a change the program makes, not the user
  bool shown_before_ = false;
};

}  // namespace corvina::qt
