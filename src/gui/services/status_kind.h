#pragma once
// What a status text is to the sidebar notice. The queue says of each of its
// texts whether it is a milestone; a text from anywhere else is read for the
// milestone tokens.
namespace veltrano {

enum class StatusKind {
    text,             // from elsewhere: a milestone when it carries a milestone token
    queue,            // the queue's, and no milestone
    queue_milestone,  // the queue's milestone: shown whatever its words
};

}  // namespace veltrano
