--TEST--
tarv_run_transaction: a request value that suspends its Fiber gets a FiberError, so a fatal error afterwards finds no call suspended and no map behind
--FILE--
<?php
// A configuration of 1,000 elements: maps left on a suspended fiber's
// stack would show under valgrind.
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
    echo 'reply: ', json_encode($reply), "\n";
    // After the call the fiber may switch again.
    Fiber::suspend('after the call');
});
$suspended = $fiber->start() ?? 'inside the call';
echo "the fiber suspended $suspended\n";
trigger_error('the shop gives up', E_USER_ERROR);
?>
--EXPECTF--
FiberError: Cannot switch fibers in current execution context
reply: []
the fiber suspended after the call

Fatal error: the shop gives up in %s on line %d
