--TEST--
tarv_run_transaction: a destructor that ends the script with a fatal error when the reply replaces its object leaves no map behind
--FILE--
<?php
$config = ['merchantID' => 'shop'];
for ($i = 0; $i < 1000; $i++) {
    $config["setting$i"] = str_repeat('v', 64);
}

final class Fatal
{
    public function __destruct()
    {
        global $reply;
        $message = $reply[TARV_SK_ERROR_INFO];
        echo 'the reply is filled: ', is_string($message) ? $message : '(not yet)', "\n";
        trigger_error('the old reply cannot be released', E_USER_ERROR);
    }
}

// The configuration lacks a setting: the reply brings an error message,
// which replaces the object.
$reply = [TARV_SK_ERROR_INFO => new Fatal()];
tarv_run_transaction($config, ['amount' => '5.00'], $reply);
echo "not reached\n";
?>
--EXPECTF--
the reply is filled: %s is required.

Fatal error: the old reply cannot be released in %s on line %d
