// Engine start and stop for programs and tests that use the whole engine.
// Every layer above engine/base fills its hook tables first (codec modules,
// ICC for bitmaps, font globals and CMaps, image records, and the page-content
// layers as they are linked), then the global context is created, so the
// context builds each layer's records in its fixed order.
#pragma once

// Registers every layer's hooks and creates the global context; false when
// the context cannot be created. Call once, before any other engine call.
[[nodiscard]] bool vl_engine_startup();

// The start-up's first half, for a program that creates the context itself
// (with a memory manager of its own): every layer's hooks, in their order.
void vl_engine_register_hooks();

// Drops the start-up's use of the context (tearing it down at the last use).
void vl_engine_shutdown();
