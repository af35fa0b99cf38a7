#include "install/DownloadAddress.h"
