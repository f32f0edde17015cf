--TEST--
tarv_run_transaction: a request value whose conversion ends the script with a fatal error leaves no map behind
--FILE--
<?php
// A configuration of 1,000 elements: the maps built before the script dies
// are large enough to show under valgrind if they were lost.
$config = ['merchantID' => 'shop'];
for ($i = 0; $i < 1000; $i++) {
    $config["setting$i"] = str_repeat('v', 64);
}

final class Fatal
{
    public function __toString(): string
    {
        trigger_error('the order cannot be described', E_USER_ERROR);
        return 'never';
    }
}

$reply = [];
tarv_run_transaction($config, ['amount' => '5.00', 'description' => new Fatal()], $reply);
echo "not reached\n";
?>
--EXPECTF--
Fatal error: the order cannot be described in %s on line %d
