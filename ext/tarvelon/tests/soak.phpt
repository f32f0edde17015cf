--TEST--
Soak: 10,000 transactions in one PHP process, with PHP's memory and the process's resident size as steady at the end as after the first thousand
--FILE--
<?php
require __DIR__ . '/gateway.inc';
$gateway = new GatewaySimulator([], false);
$config = $gateway->config();
$request = [
    'merchantReferenceCode' => 'soak-order',
    'authorizeService_run' => 'true',
    'cardNumber' => '4111111111111111',
    'amount' => 19.99,
    'currency' => 'EUR',
];

function resident_kilobytes(): int
{
    preg_match('/^VmRSS:\s+(\d+) kB/m', file_get_contents('/proc/self/status'), $match);
    return (int)$match[1];
}

resident_kilobytes(); // compiles and caches its pattern before anything is measured
$total = 10000;
$failures = 0;
$start = time();
for ($i = 1; $i <= $total; $i++) {
    $reply = [];
    if (tarv_run_transaction($config, $request, $reply) !== TARV_S_OK || $reply['decision'] !== 'ACCEPT') {
        $failures++;
    }
    if ($i === 1000) {
        $firstMemory = memory_get_usage();
        $firstResident = resident_kilobytes();
    }
}
$memoryGrowth = memory_get_usage() - $firstMemory;
$residentGrowth = resident_kilobytes() - $firstResident;
printf("%d transactions in %d s, %d failed; after the first thousand: PHP memory %+d bytes, resident size %+d kB\n",
    $total, time() - $start, $failures, $memoryGrowth, $residentGrowth);
// 9,000 transactions: a leak of even 50 bytes each would pass 440 kB.
var_dump($residentGrowth < 440);
?>
--EXPECTF--
10000 transactions in %d s, 0 failed; after the first thousand: PHP memory +0 bytes, resident size %s kB
bool(true)
