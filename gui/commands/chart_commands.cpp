/*
 * Opens and closes the chart in two steps. begin or end is called in the command itself, and the
 * Opening it returns goes to a job on the blocking pool that starts or closes the feeds; the
 * command answers once that job has joined, or with the job's failure.
 */
#include "gui/commands/chart_commands.h"

#include "gui/commands/commands.h"

namespace orvane::gui::commands {

namespace {

ChartFeed::Links links_of(const ShellContext& ctx) { return {ctx.rt, ctx.events, ctx.env}; }

// The instrument's price increment as the state knows it.
double tick_size(const ShellContext& ctx, const std::string& symbol) {
  // The lock is held for the whole scan; a missing, zero or negative increment gives the default.
  auto state = ctx.gui->state.lock();
  if (!state->has_value()) return kDefaultTickSize;
  for (const Instrument& i : (*state)->instruments()) {
    if (i.symbol == symbol && i.price_increment && *i.price_increment > 0) return *i.price_increment;
  }
  return kDefaultTickSize;
}

}  // namespace

Task<CommandOutcome> open_chart(ShellContext ctx, std::string symbol) {
  std::shared_ptr<BrokerHandle> broker = ctx.gui->broker.get();
  if (!broker) co_return CommandOutcome::fail(kNotConnected);
  ChartFeed::Opening opening = ctx.chart->begin(links_of(ctx), symbol, broker);
  // The job holds its own copies, so it does not depend on this coroutine's frame.
  auto job = ctx.rt.blocking([chart = ctx.chart, opening, broker] { chart->start_feeds(opening, broker); });
  auto joined = co_await job;
  if (!joined) co_return join_failure(joined.error().text());
  double tick = tick_size(ctx, symbol);
  co_return CommandOutcome::value(ctx.chart->answer(opening, tick, ctx.env->clock()));
}

Task<CommandOutcome> close_chart(ShellContext ctx) {
  ChartFeed::Opening closing = ctx.chart->end();
  auto job = ctx.rt.blocking([chart = ctx.chart, closing] { chart->close_feeds(closing); });
  auto joined = co_await job;
  if (!joined) co_return join_failure(joined.error().text());
  co_return CommandOutcome::nothing();
}

}  // namespace orvane::gui::commands
