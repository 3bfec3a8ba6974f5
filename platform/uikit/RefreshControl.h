// The pull-to-refresh control of a table: it sits above the rows, shows a spinner while the list
// is pulled down, and once the pull passes its threshold it begins refreshing and sends
// value-changed (once per pull). While refreshing it keeps its band open above the rows;
// endRefreshing closes it. beginRefreshing by code sends nothing.
#pragma once

#include <string>

#include "platform/uikit/Control.h"

namespace mira::ui {

class ScrollView;

class RefreshControl : public Control {
 public:
  static constexpr double kHeight = 60;
  // How far the rows must be pulled below their resting place.
  static constexpr double kThreshold = 80;

  RefreshControl();
  ~RefreshControl() override;

  bool isRefreshing() const { return refreshing_; }
  void beginRefreshing();
  void endRefreshing();
  std::string attributedTitle;
  Color tintColorOverride = Color::grayColor();

  void didMoveToSuperview() override;
  void willMoveToSuperview(View* newSuperview) override;
  void drawRect(const Rect& rect) override;

 private:
  void offsetChanged();
  void setBandOpen(bool open);
  ScrollView* scrollView() const;
  uint64_t observation_ = 0;
  bool refreshing_ = false, armed_ = true, bandOpen_ = false;
  double pulled_ = 0;
};

}  // namespace mira::ui
