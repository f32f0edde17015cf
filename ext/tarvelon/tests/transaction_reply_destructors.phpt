--TEST--
tarv_run_transaction: a value of $reply that the reply replaces is released only after the reply is filled, whatever its destructor does to $reply
--FILE--
<?php
require __DIR__ . '/gateway.inc';
$gateway = new GatewaySimulator();
$config = $gateway->config();
$request = ['authorizeService_run' => 'true', 'amount' => '5.00'];

// Each destructor first shows what $reply holds when it runs, then changes it.
function decision(): string
{
    global $reply;
    $decision = $reply['decision'] ?? '(none)';
    return is_string($decision) ? $decision : get_debug_type($decision);
}

final class Reassigns
{
    public function __destruct()
    {
        global $reply;
        echo 'Reassigns::__destruct sees decision ', decision(), "\n";
        $reply = 'gone';
    }
}

final class Grows
{
    public function __destruct()
    {
        global $reply;
        echo 'Grows::__destruct sees decision ', decision(), "\n";
        for ($i = 0; $i < 100; $i++) {
            $reply["added$i"] = $i;
        }
    }
}

// A request value that replaces $reply by an object during the call: the
// object's destructor runs when $reply is made an array again.
final class ReplacesReply
{
    public function __toString(): string
    {
        global $reply;
        $reply = new Reassigns();
        return 'note';
    }
}

echo "-- the destructor assigns \$reply\n";
$reply = ['decision' => new Reassigns(), 'earlier' => 'kept'];
var_dump(tarv_run_transaction($config, $request, $reply), $reply);

echo "-- the destructor adds elements to \$reply\n";
$reply = ['decision' => new Grows(), 'earlier' => 'kept'];
var_dump(tarv_run_transaction($config, $request, $reply));
var_dump($reply['decision'], $reply['earlier'], $reply['added0'], $reply['added99']);

echo "-- the destructor of what a request value put in \$reply\n";
$reply = [];
var_dump(tarv_run_transaction($config, $request + ['note' => new ReplacesReply()], $reply), $reply);

echo "-- the destructor of a value held by reference elsewhere too waits for its last holder\n";
$kept = new Reassigns();
$reply = ['decision' => &$kept];
var_dump(tarv_run_transaction($config, $request, $reply), $reply['decision'], get_class($kept));
unset($kept);
var_dump($reply);
?>
--EXPECT--
-- the destructor assigns $reply
Reassigns::__destruct sees decision ACCEPT
int(0)
string(4) "gone"
-- the destructor adds elements to $reply
Grows::__destruct sees decision ACCEPT
int(0)
string(6) "ACCEPT"
string(4) "kept"
int(0)
int(99)
-- the destructor of what a request value put in $reply
Reassigns::__destruct sees decision ACCEPT
int(0)
string(4) "gone"
-- the destructor of a value held by reference elsewhere too waits for its last holder
int(0)
string(6) "ACCEPT"
string(9) "Reassigns"
Reassigns::__destruct sees decision ACCEPT
string(4) "gone"
