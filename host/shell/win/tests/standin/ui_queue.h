#pragma once
// Completions and events reach the program as WebView2 delivers them: through the message queue
// of the thread that created the environment, never inside the call that caused them.

#include <functional>

namespace standin {

// Makes the queue's message-only window on the calling thread (the UI thread); once.
bool StartUiQueue();
// Runs the task on the UI thread from its message loop; from any thread.
void PostToUi(std::function<void()> task);

}  // namespace standin
