#include "catalog/model/SorvikCoordinator.h"
