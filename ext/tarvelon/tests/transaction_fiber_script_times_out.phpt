--TEST--
tarv_run_transaction: a request value that suspends its Fiber gets a FiberError, so the time limit afterwards finds no call suspended and no map behind
--INI--
max_execution_time=1
--FILE--
<?php
$config = ['merchantID' => 'shop'];
for ($i = 0; $i < 1000; $i++) {
    $config["setting$i"] = str_repeat('v', 64);
}

final class Suspends
{
    public function __toString(): string
    {
        Fiber::suspend();
        return 'resumed';
    }
}

$fiber = new Fiber(function () use ($config) {
    $reply = [];
    try {
        tarv_run_transaction($config, ['amount' => '5.00', 'description' => new Suspends()], $reply);
        echo "the call returned\n";
    } catch (FiberError $e) {
        echo get_class($e), ': ', $e->getMessage(), "\n";
    }
});
$fiber->start();
echo 'the fiber is ', $fiber->isTerminated() ? 'done' : 'suspended inside the call', "\n";
for (;;) {
}
?>
--EXPECTF--
FiberError: Cannot switch fibers in current execution context
the fiber is done

Fatal error: Maximum execution time of 1 second exceeded in %s on line %d
