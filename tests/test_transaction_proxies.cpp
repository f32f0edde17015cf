// Whole transactions through a proxy that demands credentials: an HTTP proxy
// (CONNECT tunnel) and a SOCKS5 proxy, both on loopback, to the gateway
// simulator with CA verification on.
#include <gtest/gtest.h>

#include <string>

#include "end_to_end_support.h"
#include "proxy_servers.h"

namespace {

using e2e::Outcome;
using e2e::Pairs;

constexpr char USER[] = "proxy-user";
constexpr char PASSWORD[] = "proxy-secret";

template <typename Proxy>
void transaction_through(const char* proxy_type) {
  simtest::GatewaySimulator simulator;
  ASSERT_TRUE(simulator.started()) << simulator.output();
  Proxy proxy(USER, PASSWORD);
  ASSERT_TRUE(proxy.started()) << proxy.output();
  Pairs config = e2e::with(e2e::simulator_config(simulator),
                           {{"proxyServer", proxy.address()}, {"proxyType", proxy_type}});

  Outcome outcome = e2e::run(
      e2e::with(config, {{"proxyUsername", USER}, {"proxyPassword", PASSWORD}}),
      Pairs{{"merchantReferenceCode", "via proxy"}});
  EXPECT_EQ(outcome.status, 0) << outcome.text() << proxy.output();
  EXPECT_EQ(outcome.get("merchantReferenceCode"), "via proxy");
  ASSERT_EQ(simulator.records().size(), 1u);
  EXPECT_TRUE(simulator.records()[0].verified());

  // The proxy was on the way: without the credentials it lets nothing through.
  Outcome refused = e2e::run(config, Pairs{{"merchantReferenceCode", "no credentials"}});
  EXPECT_NE(refused.status, 0) << refused.text();
  EXPECT_TRUE(refused.has("_errorInfo"));
  EXPECT_EQ(simulator.records().size(), 1u);
}

TEST(ProxiedTransaction, HttpProxyWithCredentials) {
  transaction_through<simtest::HttpProxy>("0");
}

TEST(ProxiedTransaction, Socks5ProxyWithCredentials) {
  transaction_through<simtest::Socks5Proxy>("1");
}

}  // namespace
