--TEST--
tarv_run_transaction against the gateway simulator: an NVP and an XML authorisation, and the client information the gateway received
--FILE--
<?php
require __DIR__ . '/gateway.inc';
$gateway = new GatewaySimulator();
$config = $gateway->config();

$request = [
    'merchantReferenceCode' => 'order-1001',
    'authorizeService_run' => 'true',
    'cardNumber' => '4111111111111111',
    'cardExpirationMonth' => '12',
    'cardExpirationYear' => '2031',
    'amount' => '25.00',
    'currency' => 'EUR',
];
$reply = [];
var_dump(tarv_run_transaction($config, $request, $reply));
echo $reply['decision'], ' ', $reply['reasonCode'], ' ', $reply['merchantReferenceCode'], "\n";
var_dump(isset($reply['requestId']), isset($reply[TARV_SK_ERROR_INFO]));

$document = '<requestMessage xmlns="urn:schemas-tarvelon-com:transaction-data-1.200">'
    . '<merchantReferenceCode>order-1002</merchantReferenceCode>'
    . '<card><cardNumber>4111111111111111</cardNumber></card>'
    . '<purchaseTotals><currency>EUR</currency><amount>12.50</amount></purchaseTotals>'
    . '<authorizeService run="true"/></requestMessage>';
$xmlReply = [];
var_dump(tarv_run_transaction($config, [TARV_SK_XML_DOCUMENT => $document], $xmlReply));
var_dump(array_keys($xmlReply));
var_dump(str_contains($xmlReply[TARV_SK_XML_DOCUMENT], 'replyMessage'),
    str_contains($xmlReply[TARV_SK_XML_DOCUMENT], 'order-1002'));

foreach ($gateway->records() as $record) {
    $fields = GatewaySimulator::fields($record);
    echo GatewaySimulator::value($record, 'form'), ' ', GatewaySimulator::value($record, 'verification'), "\n";
    foreach ($fields as [$name, $value]) {
        if (in_array($name, ['clientLibrary', 'clientLibraryVersion', 'merchantID'], true)) {
            echo "  $name=$value\n";
        }
    }
}
?>
--EXPECT--
int(0)
ACCEPT 100 order-1001
bool(true)
bool(false)
int(0)
array(1) {
  [0]=>
  string(12) "_xmlDocument"
}
bool(true)
bool(true)
nvp verified
  clientLibraryVersion=5.0.0/5.0.0
  clientLibrary=PHP/C++ NVP
  merchantID=testMerchant
xml verified
  merchantID=testMerchant
  clientLibrary=PHP/C++ XML
  clientLibraryVersion=5.0.0/5.0.0
