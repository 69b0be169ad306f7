#pragma once

#include <string>

namespace corvana::app {

// Only a debug build may load the page from a development server: whatever origin the variable
// names gets the whole bridge, credentials and recordings included. True in debug builds only.
bool development_build();

// The page's address from the value of the dev-server variable: empty for the embedded files.
// Outside a development build every value keeps the embedded files.
std::string dev_server_url(const char* value, bool development_build);

}  // namespace corvana::app
