// Limits and waits of the network layer, in one place. The values are our own
// decisions where the callers give none.
#pragma once

#include <cstdint>

namespace rf_net {

// Network time.
inline constexpr int kSntpReplyWaitMs = 5000;   // an SNTP request without answer fails
inline constexpr int kClockPollMs = 1000;       // local-clock monitor period
inline constexpr int kClockJumpMs = 2000;       // wall clock against monotonic: a jump

// Relay WebSocket server.
inline constexpr uint16_t kRelayProductPort = 55857;
inline constexpr int kRelayMaxConnections = 32;
inline constexpr int64_t kRelayMaxMessageBytes = 1024 * 1024;

// WebChannel WebSocket server (its messages carry documents as Base64).
inline constexpr int kWebChannelMaxConnections = 16;
inline constexpr int64_t kWebChannelMaxMessageBytes = 16LL * 1024 * 1024;

// Single-instance guard.
inline constexpr int kInstanceConnectWaitMs = 500;
inline constexpr int kInstanceWriteWaitMs = 30000;
inline constexpr int kInstanceReadWaitMs = 1000;
inline constexpr int64_t kInstanceMessageMaxBytes = 64 * 1024;

// Waiting for HTTP replies.
inline constexpr int kLoopStepTimeoutMs = 10000;      // GUI-thread loop, with the step flag
inline constexpr int kWorkerStepTimeoutMs = 5000;     // worker watchdog
inline constexpr int kWorkerUploadStepTimeoutMs = 10000;
inline constexpr int kWorkerSliceMs = 100;            // worker polling slice

// Replies read into memory.
inline constexpr int64_t kMaxInMemoryBody = 256LL * 1024 * 1024;
inline constexpr int64_t kMaxJsonReply = 16LL * 1024 * 1024;

}  // namespace rf_net
