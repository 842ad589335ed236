// Hands this program's templates, icon and strings to the window layer.
#pragma once

namespace res {

// Call once on the UI thread before the first window is built; calling again
// changes nothing.
void RegisterResources();

} // namespace res
