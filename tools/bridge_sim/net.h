#pragma once
// Asio as this folder includes it; every unit that uses Asio includes it through here.
// - Fenced blocks off: each io_context runs on one thread and work reaches it through the
//   scheduler's locked queue, so the fences guard nothing, and ThreadSanitizer builds reject them.
// - One aligned-allocation path (plain new/delete) whatever was included before: Asio otherwise
//   picks it by whether libstdc++'s config happens to be seen, and two units of one binary that
//   pick differently free memory with the wrong call (as the feed's reader unit picks new/delete).
#ifndef ASIO_DISABLE_FENCED_BLOCK
#define ASIO_DISABLE_FENCED_BLOCK 1
#endif
#ifndef ASIO_DISABLE_STD_ALIGNED_ALLOC
#define ASIO_DISABLE_STD_ALIGNED_ALLOC 1
#endif
#include <asio.hpp>
