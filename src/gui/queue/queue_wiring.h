#pragma once
// The Queue page's controller built on the window's services: the engine,
// the history and queue files on the ordered lane, notices and the session.
class QObject;

namespace veltrano {

class CircularQueueProgress;
class QueueController;
class QueueEngine;
class QueuePage;
struct GuiServices;

QueueController* build_queue_controller(const GuiServices& services, QueueEngine& engine, QueuePage* page,
                                        CircularQueueProgress* ring, QObject* parent);

}  // namespace veltrano
