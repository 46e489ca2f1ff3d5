#include "platform/channel/method_channel.h"
