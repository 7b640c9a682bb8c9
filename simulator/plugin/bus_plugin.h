#ifndef TESK_SIMULATOR_PLUGIN_BUS_PLUGIN_H
#define TESK_SIMULATOR_PLUGIN_BUS_PLUGIN_H
// The table of platform/device_plugin.h over a SimulatedBus, shared by every back end that
// serves simulated cameras: the one devio loads and those the tests build with a twist.
// The policy is that of platform/device_plugin_table.h, with MakeBus returning a
// SimulatedBus (so Opened is given one).
#include "platform/device_plugin_table.h"
#include "simulator/sim_bus.h"

namespace tesk::sim {

template <class Policy>
using BusPlugin = DevicePluginTable<Policy>;

}  // namespace tesk::sim

#endif
