<?php
// The PHP side of bench_php_binding: reads "N" lines on standard input, runs
// N transactions with tarv_run_transaction and answers with the CPU time of
// this process (user and system) and the wall-clock time they took, in
// nanoseconds, and the number that did not return TARV_S_OK; "quit" ends it.
//
// Usage: php -d extension=tarvelon.so bench_php_binding.php CONFIGURATION-FILE
$config = tarv_load_config($argv[1]);
$request = [
    'merchantReferenceCode' => 'bench-order-1',
    'authorizeService_run' => 'true',
    'cardNumber' => '4111111111111111',
    'cardExpirationMonth' => '12',
    'cardExpirationYear' => '2031',
    'amount' => '49.90',
    'currency' => 'EUR',
];
function cpu_nanoseconds(): int
{
    $usage = getrusage();
    return ($usage['ru_utime.tv_sec'] + $usage['ru_stime.tv_sec']) * 1000000000
        + ($usage['ru_utime.tv_usec'] + $usage['ru_stime.tv_usec']) * 1000;
}

while (($line = fgets(STDIN)) !== false && trim($line) !== 'quit') {
    $count = (int)$line;
    $failed = 0;
    $cpu = cpu_nanoseconds();
    $start = hrtime(true);
    for ($i = 0; $i < $count; $i++) {
        $reply = [];
        if (tarv_run_transaction($config, $request, $reply) !== TARV_S_OK) {
            $failed++;
        }
    }
    $elapsed = hrtime(true) - $start;
    $cpu = cpu_nanoseconds() - $cpu;
    echo "$cpu $elapsed $failed\n";
}
