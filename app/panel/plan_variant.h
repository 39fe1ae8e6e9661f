#pragma once

// A Plan carried in a QVariant (a jump of the main frame into the shop hands one over).

#include "panel/plan.h"

#include <QMetaType>

Q_DECLARE_METATYPE(app::Plan)
