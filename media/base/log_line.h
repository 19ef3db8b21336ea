#pragma once

// The end of an open log line, for the few callers that write a text and then its line end apart.
namespace DiVod {

// Ends the line the last append left open, and nothing else: a text that ended its own line gets
// no empty line after it. 0.
int Log_EndLine();

}  // namespace DiVod
