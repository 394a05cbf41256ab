// Counts the global operator new and delete calls (every form) and the C
// allocator's calls between Start and Stop, for tests that prove a path
// allocates nothing.
#pragma once

namespace allocation_watch {

void Start();
// Ends the watch; the number of calls since Start.
long Stop();

} // namespace allocation_watch
