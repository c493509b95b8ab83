#pragma once

// Sending the outbox, and what follows from the server's answers: returns whose requests it took
// or refused change their state.
namespace outbox {

// Sends the stored requests that are due, oldest first, and removes each one the server confirms;
// nothing while the server is away.
// A request without reply ends the round (the server cannot be reached); one the server answered
// without confirming stays, is tried again after a growing pause, and the round goes on. Returns
// true when no request is left. A call while a request is already waiting for its reply sends
// nothing.
bool Flush();
// Interval of the periodic re-sending.
constexpr int FlushIntervalMs = 60000;

// Re-sends the stored requests right away (after the current event) and, from the first call on,
// every FlushIntervalMs.
void StartPeriodicFlush();
// One tick of the periodic re-sending (skipped while another request is running or offline).
void FlushTick();

} // namespace outbox
