#include "hosting/host_model.h"

namespace tolvex::hosting {

LaunchOptions LaunchOptions::parse(const std::vector<std::string>&) { return {}; }

}  // namespace tolvex::hosting
