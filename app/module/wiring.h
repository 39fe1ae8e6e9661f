#pragma once

namespace app {

// The composition root: every seam between the layers, set once before anything else starts. Where a
// lower layer needs a higher one (the panel transport the local proxy, the user state the support
// chat, the platform the log), it declares a hook and this fills it.
void wireServices();

}  // namespace app
