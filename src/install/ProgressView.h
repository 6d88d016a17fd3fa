// What an installation run shows while it works: a line saying what it does and a bar that moves
// from 0 to a maximum. The progress window implements it; the run knows nothing else of windows.
#pragma once

#include <cstdint>
#include <string>

namespace corvina {

class IProgressView {
public:
  virtual ~IProgressView() = default;
  // The line saying what the run does.
  virtual void SetStatus(const std::string& text) = 0;
  virtual void SetProgress(int32_t position) = 0;
  // The bar's maximum (its minimum is 0); a view that draws no bar may ignore it.
  virtual void SetProgressMax(int32_t maximum) { (void)maximum; }
  // The run is over: the view goes out of sight.
  virtual void Hide() = 0;
};

}  // namespace corvina
