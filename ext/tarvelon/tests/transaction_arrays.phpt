--TEST--
tarv_run_transaction: values and keys of every kind reach the gateway as text; the caller's arrays stay as they were; one reply array gathers several calls
--FILE--
<?php
require __DIR__ . '/gateway.inc';

final class GiftMessage
{
    public function __toString(): string
    {
        return 'Happy birthday';
    }
}

$gateway = new GatewaySimulator();
$config = $gateway->config(['timeout' => 10]);

$total = '7.50';
$request = [
    'merchantReferenceCode' => 'order-3001',
    'authorizeService_run' => true,
    'quantity' => 3,
    'discount' => 0.25,
    'giftWrap' => false,
    'deliveryNote' => null,
    'amount' => &$total,
    'clientLibrary' => 'shopScript',
    7 => 'seven',
    '08' => 'leading zero',
    -2 => 'negative',
    'nested' => ['a' => 1],
    'nulByte' => "abc\0def",
    'giftMessage' => new GiftMessage(),
];
$request[] = 'appended';
$before = [serialize($config), serialize($request), gettype($total)];
$shared = $request;

$reply = ['earlier' => 'kept'];
$replyBefore = $reply;
var_dump(tarv_run_transaction($config, $request, $reply));
var_dump([serialize($config), serialize($request), gettype($total)] === $before, $shared === $request);
var_dump($replyBefore, $reply['earlier'], $reply['decision']);

$records = $gateway->records();
foreach (GatewaySimulator::fields($records[0]) as [$name, $value]) {
    if (!in_array($name, ['merchantID', 'clientLibraryVersion', 'clientEnvironment', 'clientSecurityLibraryVersion'], true)) {
        echo "$name=$value\n";
    }
}

// The same reply array again: an HTTP error's elements, then a success's,
// each call adding to what the earlier ones left.
$again = [];
$failed = tarv_run_transaction($config, ['simulatorOutcome' => 'serviceUnavailable', 'merchantReferenceCode' => 'order-3002'], $again);
$passed = tarv_run_transaction($config, ['merchantReferenceCode' => 'order-3003'], $again);
echo "$failed $passed ", $again['merchantReferenceCode'], "\n";
var_dump(isset($again[TARV_SK_ERROR_INFO], $again[TARV_SK_RAW_REPLY], $again['decision']));

// A value PHP cannot turn into text: its Error reaches the script and
// nothing is sent.
$untouched = ['earlier' => 'kept'];
try {
    tarv_run_transaction($config, ['merchantReferenceCode' => 'order-3004', 'basket' => new stdClass()], $untouched);
} catch (Error $error) {
    echo get_class($error), ': ', $error->getMessage(), "\n";
}
var_dump($untouched === ['earlier' => 'kept'], count($gateway->records()));

// A reply naming a field on two lines: the earlier line's value.
$repeated = [];
tarv_run_transaction($config, ['simulatorOutcome' => 'repeatedFieldReply'], $repeated);
echo $repeated['decision'], "\n";
?>
--EXPECTF--
Warning: Array to string conversion in %s on line %d
int(0)
bool(true)
bool(true)
array(1) {
  ["earlier"]=>
  string(4) "kept"
}
string(4) "kept"
string(6) "ACCEPT"
7=seven
8=appended
giftWrap=
clientLibrary=PHP/C++ NVP
clientLibrary=shopScript
merchantReferenceCode=order-3001
-2=negative
authorizeService_run=1
08=leading zero
discount=0.25
giftMessage=Happy birthday
quantity=3
nested=Array
amount=7.50
nulByte=abc
deliveryNote=
8 0 order-3003
bool(true)
Error: Object of class stdClass could not be converted to string
bool(true)
int(3)
ACCEPT
