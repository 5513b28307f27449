// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hands tasks from a widget's helper threads to the user-interface thread.
// The library tells its events on its own thread and knows nothing of the
// window; a subscriber whose work must run on the user-interface thread posts
// it there itself, through one of these made with a widget (or another
// object of that thread) and detached when that object goes.
#include "library/thread_poster.h"

namespace velmora {

using UiPoster = ThreadPoster;

}  // namespace velmora
