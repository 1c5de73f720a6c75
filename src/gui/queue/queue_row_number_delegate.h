#pragma once
// The Queue table's "ID" column: the running number every data table paints.
#include "gui/widgets/row_number_delegate.h"

namespace veltrano {

using QueueRowNumberDelegate = RowNumberDelegate;

}  // namespace veltrano
