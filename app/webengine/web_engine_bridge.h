#pragma once

// The C entry points of data/webengine.so, which the module resolves by these names after loading it.

// Deletes every cookie of the web engine's default profile, the one the customer-service web views
// load in. The engine deletes them on its own thread; the answer is 1 once that is asked, 0 when there
// is no profile. Call it only where a web page has started the engine (asking for the profile starts it).
using WebEngineClearCookies = int (*)();
inline constexpr char kWebEngineClearCookies[] = "pendrix_webengine_clear_cookies";
