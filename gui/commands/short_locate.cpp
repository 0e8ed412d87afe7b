// get_short_locate_destinations, request_short_locate, accept_short_locate
// and decline_short_locate. Progress and quotes come back as short-locate
// events through the event bridge.
#include "core/base/ascii_case.h"
#include "gui/commands/commands.h"

namespace orvane::gui::commands {

namespace {

// Runs one short-locate operation; the broker's text is not passed on.
template <typename F>
Task<CommandOutcome> locate_call(ShellContext ctx, F call) {
  // The job captures this shared pointer, so the handle outlives the call even if the session ends
  // meanwhile; `call` only borrows a reference to it.
  std::shared_ptr<BrokerHandle> handle = ctx.gui->broker.get();
  if (!handle) co_return CommandOutcome::fail(kNotConnected);
  auto job = ctx.rt.blocking([handle, call] { return call(*handle); });
  auto joined = co_await job;
  // A job that could not be joined has no broker result, so this test must come before
  // joined.value() is opened.
  if (!joined) co_return join_failure(joined.error().text());
  if (!joined.value()) co_return CommandOutcome::fail(joined.value().error().message());
  co_return CommandOutcome::nothing();
}

}  // namespace

Task<CommandOutcome> get_short_locate_destinations(ShellContext ctx) {
  // Stays an empty array when no state is held, so the page gets a list in either case and no
  // error.
  Json list = Json::array();
  {
    // The inner block releases the state lock once the destinations are turned into Json, before
    // the coroutine answers.
    auto state = ctx.gui->state.lock();
    if (state->has_value()) list = Json((*state)->short_locate_destinations());
  }
  co_return CommandOutcome::value(std::move(list));
}

Task<CommandOutcome> request_short_locate(ShellContext ctx, std::string symbol, int64_t quantity,
                                          std::string destination) {
  // The captures are copies because the lambda runs on the blocking pool after this function has
  // returned and its parameters are gone. Capturing by reference would leave it with dead strings.
  return locate_call(std::move(ctx), [symbol = ascii_upper(symbol), quantity, destination](BrokerHandle& h) {
    return h.request_short_locate(symbol, quantity, destination);
  });
}

Task<CommandOutcome> accept_short_locate(ShellContext ctx, std::string locate_id) {
  return locate_call(std::move(ctx), [locate_id](BrokerHandle& h) { return h.accept_short_locate(locate_id); });
}

Task<CommandOutcome> decline_short_locate(ShellContext ctx, std::string locate_id) {
  return locate_call(std::move(ctx), [locate_id](BrokerHandle& h) { return h.decline_short_locate(locate_id); });
}

}  // namespace orvane::gui::commands
