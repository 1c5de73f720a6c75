#pragma once
// The short English cause of a failed download, for the queue's Status
// column; the engine's own message stays for the tool tip and the log.
#include <QString>

#include "downloader/download_failure.h"

namespace veltrano {

// A few words per kind, short enough for the Status column at its compact
// width, with the store's answer code where it tells more ("Refused (HTTP
// 403)"). Never empty.
QString failure_cause_text(const DownloadFailure& failure);

}  // namespace veltrano
