--TEST--
tarv_run_transaction: a request value whose conversion runs past max_execution_time leaves no map behind
--INI--
max_execution_time=1
--FILE--
<?php
$config = ['merchantID' => 'shop'];
for ($i = 0; $i < 1000; $i++) {
    $config["setting$i"] = str_repeat('v', 64);
}

final class Endless
{
    public function __toString(): string
    {
        for (;;) {
        }
    }
}

$reply = [];
tarv_run_transaction($config, ['amount' => '5.00', 'description' => new Endless()], $reply);
echo "not reached\n";
?>
--EXPECTF--
Fatal error: Maximum execution time of 1 second exceeded in %s on line %d
